// A person's first minutes with the window: sending is refused until a model
// endpoint is set, the endpoint set in the settings, a first conversation
// streamed, titled and kept across a restart of the core, and the interface
// language switched. The steps share one core and build on each other.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { Teardown } from "./support/teardown";

const placeholder = "Describe what you'd like to discover, or type @ to pick a skill...";
const gateRefusal = "Sign-in is not available in this build. Set up your own LLM endpoint in the settings to chat.";
const models = ["chat-model", "vision-model", "embedding-model"];
const question = "Where do penguins live?";
const title = "Penguin habitats";
const answerPieces = ["Penguins live ", "in the southern hemisphere, ", "mostly around Antarctica."];
const answer = answerPieces.join("");

/** The chat column's title line showing a title (the list's entries are no headings). */
const chatTitleLine = (page: Page, text: string) => page.getByRole("heading", { level: 1, name: text, exact: true });

/** The chat completions the core asked of the model double that carry a text. */
// The chat-model requests that carry `text`, leaving out the mission progress
// update a finished turn starts in the background.
function chatRequestsAbout(double: LlmDouble, text: string) {
  return double.requests().filter((request) => {
    if (!request.path.endsWith("/chat/completions")) return false;
    const body = JSON.stringify(request.body);
    return body.includes(text) && !body.includes("You are mission_progress_curator");
  });
}

describe("a first conversation in the window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble());
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  async function open(): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core));
    await opened.page.getByPlaceholder(placeholder).waitFor();
    // A slow machine shows the composer before the preferences are read.
    await opened.preferencesRead();
    return opened;
  }

  it("refuses to send without an endpoint and opens the endpoint dialog", async () => {
    const opened = await open();
    const { page } = opened;
    const composer = page.getByPlaceholder(placeholder);
    await composer.fill("Hello there");
    await submitComposer(composer);

    await expect.poll(() => page.getByRole("alert").filter({ hasText: gateRefusal }).isVisible()).toBe(true);
    await expect.poll(() => page.getByRole("dialog", { name: "LLM Endpoint" }).isVisible()).toBe(true);
    // The message stays in the composer and nothing was asked of any model.
    expect(await composer.inputValue()).toBe("Hello there");
    expect(await page.locator(".message-list").getByText("Hello there").count()).toBe(0);
    expect(double.requests()).toEqual([]);
    expectNoProblems(opened);
  });

  it("refuses a base URL without its scheme before anything is looked up", async () => {
    const opened = await open();
    const { page } = opened;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "LLM Endpoint", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "LLM Endpoint" });
    const port = new URL(double.baseUrl).port;
    await dialog.getByLabel("Base URL", { exact: true }).fill(`http127.0.0.1:${port}/v1`);
    await dialog.getByLabel("API Key", { exact: true }).fill("sk-first-run");
    await dialog.getByRole("button", { name: "Fetch Models" }).click();
    await expect
      .poll(() => dialog.getByRole("alert").textContent())
      .toBe("The base URL must start with http:// or https:// and the server's address, for example http://127.0.0.1:8000/v1");
    // The core refuses it the same way, from any caller.
    const asked = await opened.bridgeCall("fetch_custom_llm_models", { baseUrl: `http127.0.0.1:${port}/v1`, apiKey: "k" });
    expect(asked.error).toBe("The base URL must start with http:// or https:// and the server's address, for example http://127.0.0.1:8000/v1");
    expect(double.requests()).toEqual([]);
    await page.keyboard.press("Escape");
    expectNoProblems(opened);
  });

  it("keeps what was typed in the endpoint dialog: a press outside leaves it open and Escape asks first", async () => {
    const opened = await open();
    const { page } = opened;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "LLM Endpoint", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "LLM Endpoint" });
    const url = dialog.getByLabel("Base URL", { exact: true });
    // Unchanged, a press outside closes it.
    await page.mouse.click(8, 8);
    await dialog.waitFor({ state: "hidden" });
    // The settings popover it was opened from is still open.
    await page.getByRole("button", { name: "LLM Endpoint", exact: true }).click();
    await url.fill("http://127.0.0.1:9/v1");
    expect(await dialog.locator(".endpoint-dialog").evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    await page.mouse.click(8, 8);
    await page.keyboard.press("Escape");
    const ask = dialog.getByRole("alertdialog", { name: "Discard your changes?" });
    await ask.waitFor();
    await ask.getByRole("button", { name: "Keep editing" }).click();
    await ask.waitFor({ state: "hidden" });
    expect(await url.inputValue()).toBe("http://127.0.0.1:9/v1");
    await page.keyboard.press("Escape");
    await ask.getByRole("button", { name: "Discard" }).click();
    await dialog.waitFor({ state: "hidden" });
    expect((await opened.bridgeCall("get_user_preferences")).value).not.toMatchObject({ custom_llm_endpoint: { base_url: "http://127.0.0.1:9/v1" } });
    expectNoProblems(opened);
  });

  it("sets the endpoint through the settings dialog, which opens the gate", async () => {
    await double.enqueue({ openai_models: [{ json: { data: models.map((id) => ({ id, object: "model" })) } }] });
    const opened = await open();
    const { page } = opened;

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "LLM Endpoint", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "LLM Endpoint" });
    await dialog.getByLabel("Base URL", { exact: true }).fill(`${double.baseUrl}/v1`);
    await dialog.getByLabel("API Key", { exact: true }).fill("sk-first-run");
    await dialog.getByRole("button", { name: "Fetch Models" }).click();

    const roles: [string, string][] = [
      ["Chat Model", "chat-model"],
      ["Multimodal Model", "vision-model"],
      ["Embedding Model", "embedding-model"],
    ];
    // Each field is named by its own label alone, not by the eye button or the chosen model.
    for (const [label, model] of roles) await dialog.getByLabel(label, { exact: true }).selectOption(model);
    expect(await dialog.getByLabel("Chat Model", { exact: true }).count()).toBe(1);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "hidden" });

    const listed = double.requests().find((request) => request.path === "/v1/models");
    expect(listed, JSON.stringify(double.requests())).toBeDefined();
    await expect.poll(() => page.getByRole("button", { name: /LLM Endpoint\s*Configured/ }).isVisible()).toBe(true);
    const saved = await opened.bridgeCall("get_user_preferences");
    expect(saved.value).toMatchObject({
      custom_llm_endpoint: {
        base_url: `${double.baseUrl}/v1`,
        chat_model: "chat-model",
        multimodal_model: "vision-model",
        embedding_model: "embedding-model",
      },
    });
    expectNoProblems(opened);
  });

  it("streams the first answer, titles the conversation and keeps it across a restart", async () => {
    // The turn streams; the title request, whenever it comes, does not.
    await double.enqueue({
      openai_chat_completions: [
        { text: answerPieces, stall_after_pieces: 1, for_stream: true },
        {
          json: { choices: [{ index: 0, message: { role: "assistant", content: title }, finish_reason: "stop" }] },
          for_stream: false,
          for_body_containing: "You generate ultra-concise chat session titles",
        },
      ],
    });
    const opened = await open();
    const { page } = opened;
    const composer = page.getByPlaceholder(placeholder);
    await composer.fill(question);
    await submitComposer(composer);

    // The first piece shows while the rest is held back by the model.
    await page.getByText("Penguins live", { exact: true }).waitFor();
    expect(await page.getByText(answer).count()).toBe(0);
    await double.releaseStalls();

    await page.getByText(answer).waitFor();
    // The title is asked for only once the answer's first step has ended.
    await page.getByRole("navigation").getByText(title, { exact: true }).waitFor();
    // The turn (streamed) and the title request both went to the model chosen in the settings.
    const asked = chatRequestsAbout(double, question).map((request) => request.body as { model?: string; stream?: boolean });
    expect(asked.map((body) => body.model)).toEqual(["chat-model", "chat-model"]);
    expect(asked.map((body) => body.stream === true).sort()).toEqual([false, true]);
    await chatTitleLine(page, title).waitFor();
    expectNoProblems(opened);

    await core.restart();
    const reopened = await open();
    const list = reopened.page.getByRole("navigation");
    await list.getByText(title, { exact: true }).click();
    await reopened.page.getByText(question, { exact: true }).waitFor();
    await reopened.page.getByText(answer).waitFor();
    await chatTitleLine(reopened.page, title).waitFor();
    expectNoProblems(reopened);
  });

  it("switches the interface to Chinese and back, and keeps the choice across a reload", async () => {
    const opened = await open();
    const { page } = opened;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "中文" }).click();

    const chinese = ["设置", "界面语言", "LLM 端点", "搜索对话"];
    await page.getByPlaceholder("描述您想探索的内容，或输入 @ 选择技能...").waitFor();
    await expect.poll(() => page.getByRole("dialog", { name: "设置" }).getByText("界面语言").isVisible()).toBe(true);
    expect(await page.getByPlaceholder("搜索对话").count()).toBe(1);
    expect(await page.getByText("Interface language").count()).toBe(0);

    await page.reload({ waitUntil: "load" });
    await page.getByPlaceholder("描述您想探索的内容，或输入 @ 选择技能...").waitFor();
    await page.getByRole("button", { name: chinese[0] }).click();
    await page.getByText(chinese[1]).waitFor();
    await page.getByRole("button", { name: chinese[2] }).waitFor();

    await page.getByRole("button", { name: "English", exact: true }).click();
    await page.getByPlaceholder(placeholder).waitFor();
    await page.getByText("Interface language").waitFor();
    expect(await page.getByText(chinese[1]).count()).toBe(0);
    await page.reload({ waitUntil: "load" });
    await page.getByPlaceholder(placeholder).waitFor();
    expectNoProblems(opened);
  });
});
