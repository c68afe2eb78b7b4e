// A model service that goes silent, as a person sees it: an answer that stops
// mid-text is shown as stalled with Stop at hand, a service that never sends
// its first byte ends the turn with the reason, as does one whose stream ends
// empty and whose replay waits unanswered, a server that keeps its stream
// alive while it reads a long prompt is waited for, and one that closes the
// connection or is not there is named in words. The page's clock is moved
// past its 30 s of silence, and the core waits the shortest first-byte time it
// allows (30 s) shortened by the test time scale, so neither case waits it out.
import { createServer, type AddressInfo, type Server } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage, setCoreLanguage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";
import { t } from "../src/i18n/catalogue";

const STALLED = "Nothing has arrived from the model for 30 seconds: the answer may have stalled.";
const slow = { timeout: 100_000 };

describe("a silent model service", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;
  let conversations = 0;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble());
    core = teardown.add(await startCore({ env: { LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS: "30", OSTREL_TEST_TIME_SCALE: "0.2" } }));
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  /** A page in a conversation of its own that already has a title, so the turn's is the only chat request. */
  async function openConversation(endpoint: { baseUrl: string } = double): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    await useDoubleAsOwnEndpoint(opened, endpoint);
    const title = `Silence ${++conversations}`;
    await seedSession(opened, {
      id: `stalls-${conversations}`,
      title,
      messages: [
        { role: "user", content: "Hello" },
        { role: "assistant", content: "Hello, how can I help?" },
      ],
    });
    await opened.page.reload();
    await opened.page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await opened.page.getByText("Hello, how can I help?").waitFor(slow);
    return opened;
  }

  it("shows an answer that stops mid-text as stalled, and Stop keeps the text so far", async () => {
    await double.enqueue([{ text: ["Half an answer ", "and the rest"], stall_after_pieces: 1, for_stream: true }]);
    const opened = await openConversation();
    const { page } = opened;
    await sendMessage(opened, "Tell me everything");
    await page.getByText("Half an answer").waitFor(slow);

    const notice = page.getByRole("status").filter({ hasText: STALLED });
    await page.clock.fastForward(31_000);
    await notice.waitFor(slow);
    await page.getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => notice.count(), slow).toBe(0);
    await page.getByRole("button", { name: "Send message", exact: true }).waitFor(slow);
    await double.releaseStalls();
    const last = (await page.locator('[data-chat-message-role="assistant"]').allInnerTexts()).at(-1) ?? "";
    expect(last).toContain("Half an answer");
    expect(last).not.toContain("and the rest");
    expectNoProblems(opened);
  }, 150_000);

  it("ends a turn whose service never answers with the reason, not a generic failure", async () => {
    await double.enqueue([{ text: "Never sent", stall_before_head: true, for_stream: true }]);
    const opened = await openConversation();
    const { page } = opened;
    await sendMessage(opened, "Are you there?");
    await page
      .getByText("Error: The model service sent no response within 30 seconds. Check that it is running and reachable, then try again; a server that reads long prompts slowly needs a longer wait (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS, at most 600).")
      .waitFor({ timeout: 120_000 });
    await double.releaseStalls();
    expect(await page.locator("#root").innerText()).not.toContain("Something went wrong");
    expectNoProblems(opened);
  }, 150_000);

  it("names the wait of a replay that got no answer, live and after a reload, not the network", async () => {
    // A server that answers one request at a time: the stream ends empty, the plain replay waits behind another chat.
    await double.enqueue([
      { sse: ["data: [DONE]\n\n"], for_stream: true },
      { text: "Too late", stall_before_head: true, for_stream: false },
    ]);
    const opened = await openConversation();
    const { page } = opened;
    const title = `Silence ${conversations}`;
    await sendMessage(opened, "Are you free?");
    const explained = page.getByText(
      "Error: The model service ended its streamed answer without any content, and the same request sent again without streaming got no answer within 30 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait",
      { exact: false },
    );
    await explained.waitFor({ timeout: 120_000 });
    await double.releaseStalls();
    expect(await page.locator("#root").innerText()).not.toContain("Network issue");

    await page.reload();
    await page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await explained.waitFor(slow);
    expect(await page.locator("#root").innerText()).not.toContain("Network issue");
    expectNoProblems(opened);
  }, 150_000);

  it("waits for a server that keeps its stream alive while it reads a long prompt", async () => {
    // Keep-alive comments for 12 s, twice the first-chunk wait at this scale, then the answer.
    const pings = Array.from({ length: 12 }, () => ": ping\n\n");
    const answer = 'data: {"choices":[{"index":0,"delta":{"content":"Read it all, here is the answer."}}]}\n\n';
    await double.enqueue([{ sse: [...pings, answer, "data: [DONE]\n\n"], delay_ms: 1000, for_stream: true }]);
    const opened = await openConversation();
    const { page } = opened;
    await sendMessage(opened, "Read this long text");
    await page.getByText("Read it all, here is the answer.").waitFor({ timeout: 120_000 });
    const shown = await page.locator("#root").innerText();
    expect(shown).not.toContain("Network issue");
    expect(shown).not.toContain("no response within");
    expectNoProblems(opened);
  }, 150_000);

  it("names a server that closes the connection without an answer, and one that is not there", async () => {
    // Takes each connection and closes it once the request has arrived.
    const closing: Server = createServer((socket) => socket.once("data", () => socket.end()));
    await new Promise<void>((resolve) => closing.listen(0, "127.0.0.1", resolve));
    teardown.add({ close: () => new Promise<void>((resolve) => closing.close(() => resolve())) });
    const address = `127.0.0.1:${(closing.address() as AddressInfo).port}`;
    const opened = await openConversation({ baseUrl: `http://${address}` });
    const { page } = opened;
    await sendMessage(opened, "Anyone home?");
    await page
      .getByText(`Error: The model server at ${address} closed the connection without sending an answer.`, { exact: false })
      .waitFor({ timeout: 60_000 });
    expect(await page.locator("#root").innerText()).not.toContain("Something went wrong");

    // Fetch Models against a port where nothing listens says so in the same words.
    const gone = createServer();
    await new Promise<void>((resolve) => gone.listen(0, "127.0.0.1", resolve));
    const closedPort = (gone.address() as AddressInfo).port;
    await new Promise<void>((resolve) => gone.close(() => resolve()));
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    // The endpoint is set, so its entry reads "LLM Endpoint Configured".
    await page.getByRole("button", { name: /^LLM Endpoint/ }).click();
    const dialog = page.getByRole("dialog", { name: "LLM Endpoint" });
    await dialog.getByLabel("Base URL", { exact: true }).fill(`http://127.0.0.1:${closedPort}/v1`);
    await dialog.getByLabel("API Key", { exact: true }).fill("sk-e2e");
    await dialog.getByRole("button", { name: "Fetch Models" }).click();
    await dialog
      .getByText(
        `Failed to fetch models: Nothing answered at 127.0.0.1:${closedPort}: the connection was refused. Check that your model server is running there, or change the Base URL.`,
      )
      .waitFor({ timeout: 60_000 });
    expectNoProblems(opened);
  }, 150_000);
  // The core's lines on a Chinese page, live and in the chat opened again after a reload: a service
  // that sends the head of its answer and then nothing, and no answer to the replay, an endpoint where nothing listens (in a turn
  // and in Fetch Models), and a stop before any text. The chat keeps them in English.
  it("words the core's failure lines on a Chinese page, live and after a reload", async () => {
    const gone = createServer();
    await new Promise<void>((resolve) => gone.listen(0, "127.0.0.1", resolve));
    const deadAddress = `127.0.0.1:${(gone.address() as AddressInfo).port}`;
    await new Promise<void>((resolve) => gone.close(() => resolve()));
    const firstPayload = "错误：模型服务在 30 秒内没有响应：它接受了请求，但回答没有开始（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS "
      + "设置，最多 600 秒）。请确认服务正在运行且可以访问；对于读取长提示较慢的服务器，请调高 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS。";
    const deadTurn = `错误：${deadAddress} 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或在“设置 → LLM 端点”中修改基础 URL。`;
    const deadFetch = `获取模型列表失败：${deadAddress} 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或修改基础 URL。`;
    const english = /Error: |The model service|Nothing answered|Failed to fetch|Stopped\./;

    await setCoreLanguage(browser, core, "zh");
    try {
      const opened = await openConversation();
      const { page } = opened;
      const title = `Silence ${conversations}`;
      const send = async (text: string) => {
        await opened.preferencesRead();
        const field = page.getByRole("textbox").last();
        await field.fill(text);
        await submitComposer(field);
        await page.getByText(text, { exact: true }).waitFor(slow);
      };
      const idle = () => page.getByRole("button", { name: t("chat.composer.send", "zh"), exact: true }).waitFor(slow);

      // The head of the answer, then nothing: the first payload never comes, nor an answer to the replay.
      await double.enqueue([
        { text: "Never sent", stall_after_pieces: 0, for_stream: true },
        { text: "Too late", stall_before_head: true, for_stream: false },
      ]);
      await send("还在吗？");
      await page.getByText(firstPayload).waitFor({ timeout: 120_000 });
      await double.releaseStalls();
      await idle();

      // A stop before any text came.
      await double.enqueue([{ text: "Too late", stall_before_head: true, for_stream: true }]);
      await send("先停一下");
      await page.getByRole("button", { name: t("composer.button.stop", "zh"), exact: true }).click();
      await idle();
      await double.releaseStalls();
      await page.locator('[data-chat-message-role="assistant"]').last().getByText("已停止。", { exact: true }).waitFor(slow);

      // A turn to an endpoint where nothing listens, and Fetch Models against it.
      await useDoubleAsOwnEndpoint(opened, { baseUrl: `http://${deadAddress}` });
      await send("有人吗？");
      await page.getByText(deadTurn).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: t("settings.open", "zh"), exact: true }).click();
      await page.getByRole("button", { name: new RegExp(`^${t("settings.llm.entry", "zh")}`) }).click();
      const dialog = page.getByRole("dialog", { name: t("settings.llm.title", "zh") });
      await dialog.getByLabel(t("settings.llm.baseUrl", "zh"), { exact: true }).fill(`http://${deadAddress}/v1`);
      await dialog.getByLabel(t("settings.llm.apiKey", "zh"), { exact: true }).fill("sk-e2e");
      await dialog.getByRole("button", { name: t("settings.llm.fetchModels", "zh") }).click();
      await dialog.getByText(deadFetch, { exact: true }).waitFor({ timeout: 60_000 });
      expect(await page.locator("#root").innerText()).not.toMatch(english);
      await page.keyboard.press("Escape");

      // Stored in English, as the core sent them; shown in Chinese again.
      const stored = JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: `stalls-${conversations}` })).value);
      expect(stored).toContain("The model service sent no response within 30 seconds: it took the request");
      expect(stored).toContain('"content":"Stopped."');
      await page.reload();
      await page.locator(".conversation-list").getByText(title, { exact: true }).click();
      for (const line of [firstPayload, "已停止。", deadTurn]) await page.getByText(line, { exact: true }).waitFor(slow);
      expect(await page.locator("#root").innerText()).not.toMatch(english);
      expectNoProblems(opened);
    } finally {
      await setCoreLanguage(browser, core, "en");
    }
  }, 300_000);
});
