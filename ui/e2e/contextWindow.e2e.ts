// A message too long for the model's window, as a person on a Chinese page sees it: a server with
// a window of 8,192 tokens (the model double's windowed mode, refusing as llama.cpp does) answers
// a greeting, then the core refuses a long paste naming its size (its count an estimate beside
// the earlier exchange) and the room the instructions leave it as the server counts them, in
// Chinese live and after a reload, while the chat keeps the core's English line.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, setCoreLanguage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";
import { t } from "../src/i18n/catalogue";

const slow = { timeout: 120_000 };

// A log of `size` characters, the kind of text people paste to ask what failed.
function logOf(size: number): string {
  const lines: string[] = [];
  for (let i = 0; lines.join("\n").length < size; i++) {
    lines.push(`2026-03-0${(i % 9) + 1}T10:${String(i % 60).padStart(2, "0")}:00Z worker-${i % 7} step ${i} finished in ${(i * 37) % 1000} ms`);
  }
  return lines.join("\n").slice(0, size);
}

describe("a message past the model's window on a Chinese page", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let server: LlmDouble;

  beforeAll(async () => {
    server = teardown.add(await startLlmDouble([], { windowed: { window: 8192, bytes_per_token: 3.9, counts_tool_definitions: false } }));
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  it("names the message, its size and the room left for it in Chinese, live and after a reload, and stores the core's line", async () => {
    await setCoreLanguage(browser, core, "zh");
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, server);
    const title = "窗口";
    await seedSession(opened, { id: "window-zh", title, messages: [] });
    await page.reload();
    await page.locator(".conversation-list").getByText(title, { exact: true }).click();
    const idle = () => page.getByRole("button", { name: t("chat.composer.send", "zh"), exact: true }).waitFor(slow);
    const send = async (text: string) => {
      await opened.preferencesRead();
      const field = page.getByRole("textbox").last();
      await field.fill(text);
      await submitComposer(field);
    };

    await send("你好，你是谁？");
    await page.getByText("Answered.", { exact: true }).waitFor(slow);
    await idle();

    const paste = `What failed here?\n${logOf(54_457)}`;
    expect(paste.length).toBe(54_475);
    await send(paste);
    const refusal = page.getByText(/^错误：您的消息（54475 个字符，按程序的估计约 \d+ 个词元）放不进模型 8192 个词元的上下文窗口：其中最多 7936 个词元可在回答之外容纳提示/);
    await refusal.waitFor(slow);
    const shown = (await refusal.textContent()) ?? "";
    expect(shown).toMatch(/按服务器的计数，智能体的指令和工具定义占用其中 \d+ 个，给消息和智能体随附的说明留下 \d+ 个。请缩短消息或分几次发送/);
    expect(shown).not.toMatch(/[A-Za-z]{3,}/);
    await idle();

    // The chat keeps the core's English line; the page words it again after a reload.
    const stored = JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: "window-zh" })).value);
    expect(stored).toContain("MODEL_PROVIDER_ERROR: Your message (54475 characters, about ");
    await page.reload();
    await page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await refusal.waitFor(slow);
    expect(await refusal.textContent()).toBe(shown);
    expect(await page.locator("#root").innerText()).not.toContain("Your message");
    expectNoProblems(opened);
  }, 300_000);
});
