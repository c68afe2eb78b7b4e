// A first start on a machine with no system keyring (the real credential
// store, no session bus): the endpoint typed with its key is saved, the key
// is held for this run only and never written, the chat works at once, and
// the dialog says at its top that the key will be asked again; after a
// restart the endpoint is still there and the key is asked for again, and a
// save closes on Escape without asking to discard. The refusal under the
// composer goes once the endpoint is saved, and a fetch that fails after a save
// takes the place of the save's note.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { describeProblems, launchBrowser, openPage, type OpenedPage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { Teardown } from "./support/teardown";
import { seriousFindings } from "./support/axe";

const placeholder = "Describe what you'd like to discover, or type @ to pick a skill...";
const models = ["chat-model", "vision-model", "embedding-model"];
const heldNotice = /kept for this run only.*ask for it again at the next start unless a keyring .* runs or LLM_API_KEY is set/;
const slow = { timeout: 60_000 };

describe("the own endpoint without a system keyring", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;
  const noPrograms = mkdtempSync(path.join(tmpdir(), "ostrel-no-bus-launcher-"));

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble());
    // The real store; no bus address and no bus launcher on the PATH: no Secret Service answers.
    core = teardown.add(await startCore({ env: { OSTREL_CREDENTIAL_STORE: "", PATH: noPrograms } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(async () => {
    await teardown.run();
    rmSync(noPrograms, { recursive: true, force: true });
  });

  // The page's sign-in store is in the keyring too: its load failing is logged, and nothing else may be.
  function expectNoOtherProblems(opened: OpenedPage): void {
    const { problems } = opened;
    const others = { ...problems, consoleErrors: problems.consoleErrors.filter((e) => !e.startsWith("Failed to load stored credentials:")) };
    expect(others, describeProblems(problems)).toEqual({ consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] });
  }

  async function open(): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core));
    await opened.page.getByPlaceholder(placeholder).waitFor(slow);
    await opened.preferencesRead();
    return opened;
  }

  const composerRefusal = (opened: OpenedPage) => opened.page.locator(".composer-error");

  // Types the key, fetches the double's models, chooses them and saves. `modelsShownBeforeFetch`
  // counts the model fields the dialog shows once the key is typed, before the fetch (none: a new key
  // empties them).
  async function chooseModelsAndSave(dialog: Locator, key: string, modelsShownBeforeFetch?: () => Promise<number>) {
    await double.enqueue({ openai_models: [{ json: { data: models.map((id) => ({ id, object: "model" })) } }] });
    await dialog.getByLabel("API Key", { exact: true }).fill(key);
    if (modelsShownBeforeFetch) expect(await modelsShownBeforeFetch()).toBe(0);
    await dialog.getByRole("button", { name: "Fetch Models" }).click();
    await dialog.getByLabel("Chat Model", { exact: true }).selectOption("chat-model");
    await dialog.getByLabel("Multimodal Model", { exact: true }).selectOption("vision-model");
    await dialog.getByLabel("Embedding Model", { exact: true }).selectOption("embedding-model");
    await dialog.getByRole("button", { name: "Save" }).click();
  }

  it("saves the endpoint, holds the typed key for this run, says so at the top and chats", async () => {
    const opened = await open();
    const { page } = opened;
    // A first message with nothing set up says why under the composer and opens the dialog.
    await page.getByPlaceholder(placeholder).fill("Hello there");
    await submitComposer(page.getByPlaceholder(placeholder));
    const dialog = page.getByRole("dialog", { name: "LLM Endpoint" });
    await dialog.waitFor(slow);
    expect(await composerRefusal(opened).textContent()).toMatch(/^Sign-in is not available in this build\./);
    await dialog.getByLabel("Base URL", { exact: true }).fill(`${double.baseUrl}/v1`);
    await chooseModelsAndSave(dialog, "sk-no-keyring");

    // Saved, and the dialog stays open with the notice above the fields, in view.
    const notice = dialog.getByRole("status");
    await notice.waitFor(slow);
    expect(await notice.textContent()).toMatch(heldNotice);
    expect(await dialog.getByRole("alert").count()).toBe(0);
    const [noticeBox, urlBox] = [await notice.boundingBox(), await dialog.getByLabel("Base URL", { exact: true }).boundingBox()];
    expect(noticeBox!.y).toBeLessThan(urlBox!.y);
    expect(await notice.evaluate((node) => {
      const shown = node.getBoundingClientRect();
      const box = node.closest(".dialog")!.getBoundingClientRect();
      return shown.top >= box.top && shown.bottom <= box.bottom;
    })).toBe(true);

    const source = await opened.bridgeCall("get_custom_llm_key_source");
    expect(source.value).toBe("memory");
    const config = readFileSync(path.join(core.home, ".ostrel", "config.json"), "utf8");
    expect(config).toContain("embedding-model");
    expect(config).not.toContain("sk-no-keyring");

    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "hidden" });
    // Saved: the refusal under the composer is gone.
    await expect.poll(() => composerRefusal(opened).count(), slow).toBe(0);
    await double.enqueue({ openai_chat_completions: [{ text: "Hello without a keyring.", for_stream: true }] });
    const composer = page.getByPlaceholder(placeholder);
    await composer.fill("Hello there");
    await submitComposer(composer);
    await page.getByText("Hello without a keyring.").waitFor(slow);
    const turn = double.requests().find((r) => r.path.endsWith("/chat/completions") && (r.body as { stream?: boolean })?.stream === true);
    expect(turn?.headers?.authorization).toBe("Bearer sk-no-keyring");
    expectNoOtherProblems(opened);
  });

  it("keeps the endpoint over a restart and asks for the key again", async () => {
    await core.restart();
    const opened = await open();
    const { page } = opened;
    const saved = await opened.bridgeCall("get_user_preferences");
    expect(saved.value).toMatchObject({ custom_llm_endpoint: { base_url: `${double.baseUrl}/v1`, chat_model: "chat-model" }, custom_llm_apikey: null });

    const before = double.requests().length;
    const composer = page.getByPlaceholder(placeholder);
    await composer.fill("Are you there?");
    await submitComposer(composer);
    const dialog = page.getByRole("dialog", { name: "LLM Endpoint" });
    await dialog.waitFor(slow);
    expect(await dialog.getByLabel("Base URL", { exact: true }).inputValue()).toBe(`${double.baseUrl}/v1`);
    expect(await dialog.getByLabel("API Key", { exact: true }).inputValue()).toBe("");
    expect(double.requests().length).toBe(before);
    expect(await composerRefusal(opened).textContent()).toMatch(/^The API key of your LLM endpoint is missing/);

    // The key typed again empties the models; fetched, chosen and saved, the dialog says the key is
    // held for this run, and Escape closes it at once: what was saved is nothing to discard.
    await chooseModelsAndSave(dialog, "sk-typed-again", () => dialog.getByLabel("Chat Model", { exact: true }).count());
    await dialog.getByRole("status").waitFor(slow);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", timeout: 60_000 });
    expect(await page.getByText("Discard your changes?").count()).toBe(0);
    await expect.poll(() => composerRefusal(opened).count(), slow).toBe(0);

    await double.enqueue({ openai_chat_completions: [{ text: "Here again.", for_stream: true }] });
    await submitComposer(composer);
    await page.getByText("Here again.").waitFor(slow);
    const turns = double.requests().filter((r) => r.path.endsWith("/chat/completions") && (r.body as { stream?: boolean })?.stream === true);
    expect(turns.at(-1)?.headers?.authorization).toBe("Bearer sk-typed-again");
    expectNoOtherProblems(opened);
  });

  const endpointDialog = (page: Page) => page.getByRole("dialog", { name: "LLM Endpoint" });
  const chatTurns = () => double.requests().filter((r) => r.path.endsWith("/chat/completions") && (r.body as { stream?: boolean })?.stream === true);
  const lostConnection = "The connection to the Ostrel core was lost. Reconnecting…";
  const stalePageText = "Your sign-in state or API key is invalid";

  /** A page on a core started afresh, whose dialog has just saved the endpoint with `key` held for this run. */
  async function savedAfterRestart(key: string): Promise<{ opened: OpenedPage; dialog: Locator }> {
    // A core started afresh holds no key: the first message asks for it.
    await core.restart({ samePort: true });
    const opened = await open();
    const composer = opened.page.getByPlaceholder(placeholder);
    await composer.fill("Hello there");
    await submitComposer(composer);
    const dialog = endpointDialog(opened.page);
    await dialog.waitFor(slow);
    // Kept from an earlier start, or typed now when this test runs alone.
    await dialog.getByLabel("Base URL", { exact: true }).fill(`${double.baseUrl}/v1`);
    await chooseModelsAndSave(dialog, key);
    await dialog.getByRole("status").waitFor(slow);
    return { opened, dialog };
  }

  /** A page whose core holds the key typed in its dialog, with one answered turn. */
  async function pageWithKey(key: string): Promise<OpenedPage> {
    const { opened, dialog } = await savedAfterRestart(key);
    const { page } = opened;
    const composer = page.getByPlaceholder(placeholder);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", timeout: 60_000 });
    await double.enqueue({ openai_chat_completions: [{ text: `Answered with ${key}.`, for_stream: true }] });
    await submitComposer(composer);
    await page.getByText(`Answered with ${key}.`).waitFor(slow);
    expect(chatTurns().at(-1)?.headers?.authorization).toBe(`Bearer ${key}`);
    return opened;
  }

  // A send that the page refuses for the missing key: the dialog asks for it, empty, and nothing reaches the model.
  async function expectAskedForTheKey(opened: OpenedPage, text: string) {
    const { page } = opened;
    const before = chatTurns().length;
    const composer = page.getByPlaceholder(placeholder);
    await composer.fill(text);
    await submitComposer(composer);
    const dialog = endpointDialog(page);
    await dialog.waitFor(slow);
    await expect.poll(() => dialog.getByLabel("API Key", { exact: true }).inputValue(), slow).toBe("");
    expect(await dialog.getByLabel("Base URL", { exact: true }).inputValue()).toBe(`${double.baseUrl}/v1`);
    await expect.poll(() => composerRefusal(opened).textContent(), slow).toMatch(/^The API key of your LLM endpoint is missing/);
    expect(chatTurns().length).toBe(before);
    expect(await page.getByText(stalePageText).count()).toBe(0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", timeout: 60_000 });
  }

  // The core started with the same bridge token (OSTREL_BRIDGE_TOKEN) on the same port: the tab comes
  // back by itself, and the key the core held for its last run is gone.
  it.each([
    ["ended (SIGTERM)", false],
    ["killed (kill -9)", true],
  ])("asks for the key again in a tab open while the core was %s, without a reload and after one", async (_name, kill) => {
    const opened = await pageWithKey(kill ? "sk-before-kill" : "sk-before-stop");
    const { page } = opened;
    const status = page.locator(".connection-status");
    await core.restart({ samePort: true, kill, whileDown: () => status.getByText(lostConnection).waitFor(slow) });
    await expect.poll(() => status.count(), slow).toBe(0);

    await expectAskedForTheKey(opened, "Still there?");
    await page.reload();
    await page.getByPlaceholder(placeholder).waitFor(slow);
    await opened.preferencesRead();
    await expectAskedForTheKey(opened, "Still there after a reload?");
    expectNoOtherProblems(opened);
  });

  // The page reads the core's preferences again after a reconnect; a message sent before that read is
  // answered (held back here, so that the send comes first) still held the old key. The core's refusal of
  // that turn asks for the key too, as the send gate would have, and nothing reaches the model.
  it("asks for the key when the core refuses a turn sent on what the tab read before the restart", async () => {
    const opened = await pageWithKey("sk-read-before");
    const { page } = opened;
    let held: (() => void) | null = null;
    let reconnected = false;
    await page.routeWebSocket(/\/bridge$/, (socket) => {
      const server = socket.connectToServer();
      reconnected = true;
      let first = true;
      socket.onMessage((message) => {
        if (first && typeof message === "string" && message.includes('"cmd":"get_user_preferences"')) {
          first = false;
          held = () => server.send(message);
          return;
        }
        server.send(message);
      });
      server.onMessage((message) => socket.send(message));
    });
    const status = page.locator(".connection-status");
    await core.restart({ samePort: true, whileDown: () => status.getByText(lostConnection).waitFor(slow) });
    await expect.poll(() => reconnected && held !== null, slow).toBe(true);

    const before = chatTurns().length;
    const composer = page.getByPlaceholder(placeholder);
    await composer.fill("Are you still there?");
    await submitComposer(composer);
    const dialog = endpointDialog(page);
    await dialog.waitFor(slow);
    await expect.poll(() => dialog.getByLabel("API Key", { exact: true }).inputValue(), slow).toBe("");
    const answer = page.locator('[data-chat-message-role="assistant"]').last();
    await expect.poll(() => answer.innerText(), slow).toContain("Error: The API key of your LLM endpoint is missing");
    expect(await page.getByText(stalePageText).count()).toBe(0);
    expect(chatTurns().length).toBe(before);
    (held as (() => void) | null)?.();
    expectNoOtherProblems(opened);
  });

  // The dialog shows the last result alone: the note of a save whose key no keyring took goes when a
  // fetch fails after it (a proxy's HTML page, told without markup), and comes back with the next save.
  it("replaces the note of the key held for this run with a fetch that failed after the save", async () => {
    const { opened, dialog } = await savedAfterRestart("sk-note-then-fetch");
    const { page } = opened;
    const notice = dialog.getByRole("status");
    expect(await notice.textContent()).toMatch(heldNotice);

    await double.enqueue({ openai_models: [{
      status: 502,
      body: "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>",
      content_type: "text/html",
    }] });
    await dialog.getByRole("button", { name: "Fetch Models" }).click();
    await dialog.getByRole("alert").getByText("Endpoint returned status 502: nginx", { exact: true }).waitFor(slow);
    expect(await notice.count()).toBe(0);
    expect(await dialog.innerText()).not.toMatch(/<\/?[a-z][a-z0-9]*[\s>]/);
    expect(await seriousFindings(page, ".endpoint-dialog")).toEqual([]);

    // Saved again with the models it had: the note says so once more, and the failure is gone.
    await dialog.getByRole("button", { name: "Save" }).click();
    await notice.waitFor(slow);
    expect(await dialog.getByRole("alert").count()).toBe(0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", timeout: 60_000 });
    expectNoOtherProblems(opened);
  });
});
