// Requests as a person sees them run: a message queued behind a running one,
// stop before and after text, a reload while a request runs, a core that went
// away under the page (told while it is away), an answer cut at the model's
// output limit or by a kill of the core (one that kept no record of it
// included), and provider failures (a proxy's HTML error page among them)
// shown as their user-facing texts. The model double is the user's own
// endpoint; each test works in a conversation seeded with one finished
// exchange, so no title request competes with the scripted chat answers.
import { rmSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, setCoreLanguage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { announced, listenToLiveRegions } from "./support/announcements";
import { Teardown } from "./support/teardown";
import { chatTexts } from "../src/i18n/entries/chat";
import { carries, continuesTask, turnRequests } from "./support/turnRequests";

const STOPPED = "Stopped.";
const SEND = "Send message";
const STOP = "Stop";
const wait = { timeout: 60_000 };
// The conversation, whose live regions a screen reader hears.
const CONVERSATION = ".chat-viewport";

describe("requests in the chat window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;
  let seeded = 0;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble());
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    try {
      await useDoubleAsOwnEndpoint(setup, double);
    } finally {
      await setup.close();
    }
  });
  afterAll(() => teardown.run());

  /** A fresh page showing a new conversation that already holds one finished exchange. */
  async function openConversation(): Promise<OpenedPage & { id: string; title: string }> {
    seeded += 1;
    const id = `requests-${seeded}`;
    const title = `Errand ${seeded}`;
    const probe = await openPage(browser, core);
    try {
      await seedSession(probe, {
        id,
        title,
        messages: [
          { role: "user", content: `Earlier question ${seeded}` },
          { role: "assistant", content: `Earlier answer ${seeded}` },
        ],
      });
    } finally {
      await probe.close();
    }
    const opened = teardown.add(await openPage(browser, core));
    await showConversation(opened.page, title);
    return Object.assign(opened, { id, title });
  }

  async function showConversation(page: Page, title: string) {
    await page.getByRole("button", { name: new RegExp(`^${title}(?!\\d)`) }).click();
    await page.getByText(`Earlier answer ${seeded}`).waitFor(wait);
  }

  async function send(page: Page, text: string) {
    const field = page.getByRole("textbox").last();
    await field.fill(text);
    await submitComposer(field);
    await page.getByText(text, { exact: true }).waitFor(wait);
  }

  const assistantTexts = (page: Page) =>
    page.locator('[data-chat-message-role="assistant"]').allInnerTexts();

  it("queues a second message while the first runs, then sends and answers it", async () => {
    await double.enqueue([
      { text: ["First answer ", "arrives"], stall_before_head: true, for_stream: true },
      continuesTask("Second question"),
      { text: ["Second answer ", "follows"], for_stream: true },
    ]);
    const opened = await openConversation();
    const { page } = opened;
    const before = turnRequests(double).length;

    await send(page, "First question");
    await expect.poll(() => turnRequests(double).length, wait).toBe(before + 1);
    await page.getByRole("button", { name: STOP }).waitFor(wait);

    await send(page, "Second question");
    const entry = page.getByRole("button", { name: new RegExp(`^${opened.title}(?!\\d)`) });
    await expect.poll(() => entry.innerText(), wait).toContain("Queued(1)");
    expect(turnRequests(double).length).toBe(before + 1);

    await double.releaseStalls();
    await page.getByText("Second answer follows").waitFor(wait);
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    const texts = await assistantTexts(page);
    const first = texts.findIndex((text) => text.includes("First answer arrives"));
    const second = texts.findIndex((text) => text.includes("Second answer follows"));
    expect(first).toBeGreaterThanOrEqual(0);
    expect(second).toBeGreaterThan(first);
    await expect.poll(() => entry.innerText(), wait).not.toContain("Queued");

    const turns = turnRequests(double).slice(before);
    expect(turns).toHaveLength(2);
    expect([carries(turns[0], "First question"), carries(turns[0], "Second question")]).toEqual([true, false]);
    expect(carries(turns[1], "Second question")).toBe(true);
    expectNoProblems(opened);
  });

  it("shows Stopped. for a turn stopped before any text", async () => {
    await double.enqueue([{ text: "Never shown", stall_before_head: true, for_stream: true }]);
    const opened = await openConversation();
    const { page } = opened;
    const before = turnRequests(double).length;

    await send(page, "Stop me early");
    await expect.poll(() => turnRequests(double).length, wait).toBe(before + 1);
    await page.getByRole("button", { name: STOP }).click();

    await page.getByText(STOPPED, { exact: true }).waitFor(wait);
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await double.releaseStalls();
    expect(await page.getByText("Never shown").count()).toBe(0);
    expectNoProblems(opened);
  });

  it("keeps the text already shown when stopped after some text", async () => {
    await double.enqueue([
      { text: ["Partial words ", "then more", " and the end"], stall_after_pieces: 1, for_stream: true },
    ]);
    const opened = await openConversation();
    const { page } = opened;

    await send(page, "Stop me later");
    await page.getByText("Partial words").waitFor(wait);
    await page.getByRole("button", { name: STOP }).click();

    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await double.releaseStalls();
    const last = (await assistantTexts(page)).at(-1) ?? "";
    expect(last).toContain("Partial words");
    expect(last).not.toContain(STOPPED);
    expect(last).not.toContain("then more");
    expectNoProblems(opened);
  });

  it("re-attaches to a running request after a reload and shows its whole answer", async () => {
    // After the release the pieces come 1.5 s apart, so the answer can be read while it streams on.
    await double.enqueue([
      {
        text: ["Streaming before ", "the reload, ", "finished ", "after ", "it"],
        stall_after_pieces: 1,
        delay_ms: 1500,
        for_stream: true,
      },
    ]);
    const opened = await openConversation();
    const { page } = opened;
    const before = turnRequests(double).length;

    await send(page, "Survive a reload");
    await page.getByText("Streaming before").waitFor(wait);
    // The partial answer reaches the store before the reload drops the page's memory.
    await expect
      .poll(async () => JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: opened.id })).value), wait)
      .toContain("Streaming before");

    await page.reload({ waitUntil: "load" });
    await showConversation(page, opened.title);
    await page.getByText("Streaming before").waitFor(wait);
    await page.getByRole("button", { name: STOP }).waitFor(wait);

    await double.releaseStalls();
    // The text streamed before the reload stays, continued by the new text (not restarted mid-answer).
    const streaming = page.locator('[data-chat-message-role="assistant"]').last();
    await expect.poll(() => streaming.innerText(), wait).toContain("the reload,");
    expect(await streaming.innerText()).toContain("Streaming before the reload,");
    await page.getByText("Streaming before the reload, finished after it").waitFor(wait);
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    expect(turnRequests(double).length).toBe(before + 1);
    expectNoProblems(opened);
  });

  // Without text the page has nothing that could go silent: only the core's answer ends the request.
  // Text streamed before the restart stays, marked as cut short as a cut stream is, also after a reload.
  const lostRequest = "Error: The core stopped running this request before the answer was complete.";
  it.each([
    ["keeping the text streamed so far, marked as cut short", { text: ["Cut short ", "by the restart"], stall_after_pieces: 1 },
      "Cut short", true],
    ["saying why when nothing was streamed", { text: "Never sent", stall_before_head: true }, lostRequest, false],
  ])("ends a request the restarted core no longer runs, without a reload, %s", async (_name, answer, shown, streamed) => {
    const opened = await openConversation();
    const { page } = opened;
    await listenToLiveRegions(page, CONVERSATION);
    const automations = page.locator('.workbench-entry[title^="Automations"]');
    const before = turnRequests(double).length;
    await double.enqueue([{ ...answer, for_stream: true }]);

    await send(page, "Outlive the core");
    await expect.poll(() => turnRequests(double).length, wait).toBe(before + 1);
    if ("stall_after_pieces" in answer) await page.getByText(shown).waitFor(wait);
    await page.getByRole("button", { name: STOP }).waitFor(wait);
    await expect.poll(() => automations.getAttribute("title"), wait).toContain("Running 1");

    // The same port and home: the page's socket comes back to a core that never heard of the request.
    // While no core answers, the page says it lost it and is reconnecting, beside the running answer.
    const lost = page.locator(".connection-status");
    expect(await lost.count()).toBe(0);
    await core.restart({
      samePort: true,
      whileDown: async () => {
        await lost.getByText("The connection to the Ostrel core was lost. Reconnecting…", { exact: false }).waitFor(wait);
        expect(await lost.getAttribute("role")).toBe("status");
        expect(await page.getByRole("button", { name: STOP }).count()).toBe(1);
      },
    });
    await expect.poll(() => lost.count(), wait).toBe(0);
    // The core's credential store lives in memory: the endpoint's key is given to it again.
    await useDoubleAsOwnEndpoint(opened, double);
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await double.releaseStalls();
    const last = (await assistantTexts(page)).at(-1) ?? "";
    expect(last).toContain(shown);
    expect(last).toContain(lostRequest);
    if (streamed) expect(last.indexOf(shown)).toBeLessThan(last.indexOf(lostRequest));
    // A screen reader is told once, politely, as the line appears.
    await expect.poll(() => announced(page), wait).toEqual([lostRequest]);
    expect(last).not.toContain("by the restart");
    expect(last).not.toContain("Never sent");
    await expect.poll(() => automations.getAttribute("title"), wait).toContain("Running 0");
    // Stored so: the page read again shows the answer as cut short.
    await expect
      .poll(async () => JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: opened.id })).value), wait)
      .toContain('"completionStatus":"interrupted"');
    await page.reload();
    await listenToLiveRegions(page, CONVERSATION);
    await showConversation(page, opened.title);
    await expect.poll(async () => (await assistantTexts(page)).at(-1) ?? "", wait).toContain(lostRequest);
    // The chat opened again tells nothing: its line was there before.
    expect(await announced(page)).toEqual([]);
    expect((await assistantTexts(page)).at(-1)).toContain(shown);

    // The conversation goes on with the new core.
    await double.enqueue([continuesTask("Are you back?"), { text: "Back again", for_stream: true }]);
    await send(page, "Are you back?");
    await page.getByText("Back again").waitFor(wait);
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    expect(opened.problems.pageErrors).toEqual([]);
  });

  // An answer the model server stopped at its output limit, as llama.cpp ends one when the prompt
  // leaves it a few tokens of room, and one whose stream a relay in front of a server that died closed
  // cleanly, with neither a finish reason nor "[DONE]": the note under it is the page's, in its
  // language, and stays.
  const cutNotes = {
    output_limit: {
      en: "The answer was cut off here: the model reached its output limit.",
      zh: "回答在此处被截断：模型已达到输出长度上限。",
      ja: "回答はここで途切れています：モデルが出力の上限に達しました。",
    },
    stream_closed: {
      en: "The answer was cut off here: the model service closed the connection before the answer was complete.",
      zh: "回答在此处被截断：模型服务在回答完成之前关闭了连接。",
      ja: "回答はここで途切れています：回答が完了する前にモデルサービスが接続を閉じました。",
    },
  };
  const chunk = (delta: Record<string, unknown>, finish: string | null = null) =>
    `data: ${JSON.stringify({ choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  const storedAnswer = async (opened: OpenedPage, id: string) => {
    const stored = await opened.bridgeCall("get_chat_session", { sessionId: id });
    return ((stored.value ?? {}) as { messages?: Array<Record<string, unknown>> }).messages?.at(-1) ?? {};
  };
  const lastAnswer = (page: Page) => page.locator('[data-chat-message-role="assistant"]').last();

  it.each([
    ["stopped at the output limit", "output_limit",
      [chunk({ content: "Half of " }), chunk({ content: "an answer" }), chunk({}, "length"), "data: [DONE]\n\n"]],
    ["whose stream was closed mid-answer", "stream_closed", [chunk({ content: "Half of " }), chunk({ content: "an answer" })]],
  ] as const)("says under an answer %s that it was cut, in each language and when opened again", async (_name, cutOff, sse) => {
    await double.enqueue([{ sse, for_stream: true }]);
    const opened = await openConversation();
    const { page } = opened;
    await listenToLiveRegions(page, CONVERSATION);
    const notes = cutNotes[cutOff];

    await send(page, "Tell me everything");
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await expect.poll(() => lastAnswer(page).innerText(), wait).toContain("Half of an answer");
    await lastAnswer(page).getByRole("note").getByText(notes.en).waitFor(wait);
    await expect.poll(() => announced(page), wait).toEqual([notes.en]);
    await expect.poll(async () => (await storedAnswer(opened, opened.id)).cutOff, wait).toBe(cutOff);
    // The note is the page's own: the answer the model is sent again is its text alone.
    expect(await storedAnswer(opened, opened.id)).toMatchObject({ content: "Half of an answer", completionStatus: "done" });

    try {
      for (const language of ["zh", "ja", "en"] as const) {
        const set = await opened.bridgeCall("set_ui_language", { language });
        expect(set.ok, set.error).toBe(true);
        await page.reload();
        await listenToLiveRegions(page, CONVERSATION);
        await showConversation(page, opened.title);
        await lastAnswer(page).getByText(notes[language], { exact: true }).waitFor(wait);
        expect(await page.locator(".answer-cut-off").count()).toBe(1);
        expect(await announced(page)).toEqual([]);
      }
    } finally {
      await opened.bridgeCall("set_ui_language", { language: "en" });
    }
    expectNoProblems(opened);
  });

  // The lines of answers cut short on a Chinese or Japanese page: the model server's close mid-answer
  // that the core names, the line the page gives an answer its restarted core no longer runs, and the
  // one the core itself writes at its next start after a kill; live, and in the chat opened again.
  const cutLines = {
    zh: { closed: "错误：模型服务在回答途中关闭了连接，回答没有完成。", stopped: "错误：Ostrel 核心在回答完成之前停止了这次请求。" },
    ja: {
      closed: "エラー：モデルサービスが回答の途中で接続を閉じたため、回答は完了しませんでした。",
      stopped: "エラー：回答が完了する前に、Ostrel のコアがこのリクエストの実行を停止しました。",
    },
  };
  const englishLines = /Error: |The core stopped running|closed the connection mid-answer/;
  it.each(["zh", "ja"] as const)("words the crash and mid-answer-close lines in the page's language (%s), live and opened again", async (language) => {
    await setCoreLanguage(browser, core, language);
    try {
      const opened = await openConversation();
      const { page } = opened;
      const lines = cutLines[language];

      // The model's server closes the connection mid-answer.
      await double.enqueue([{
        sse: ["Words that ", "were read"].map((text) => chunk({ content: text })),
        reset_after_pieces: true,
        for_stream: true,
      }]);
      await send(page, "Cut me off");
      await lastAnswer(page).getByText(lines.closed).waitFor(wait);
      await page.getByRole("button", { name: chatTexts["chat.composer.send"][language], exact: true }).waitFor(wait);

      // The core restarts under the page while it streams: the page ends the answer it no longer runs.
      await double.enqueue([{ text: ["Cut short ", "by the restart"], stall_after_pieces: 1, for_stream: true }]);
      await send(page, "Outlive the core");
      await page.getByText("Cut short").waitFor(wait);
      await core.restart({ samePort: true });
      // The core's credential store lives in memory: the endpoint's key is given to it again.
      await useDoubleAsOwnEndpoint(opened, double);
      await lastAnswer(page).getByText(lines.stopped).waitFor(wait);
      await double.releaseStalls();
      expect(await page.locator("#root").innerText()).not.toMatch(englishLines);

      // Stored in English (later turns send the model one text), shown in the page's language again.
      await expect
        .poll(async () => JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: opened.id })).value), wait)
        .toContain("Error: The core stopped running this request before the answer was complete.");
      await page.reload();
      await showConversation(page, opened.title);
      await page.getByText(lines.closed).waitFor(wait);
      await page.getByText(lines.stopped).waitFor(wait);
      expect(await page.locator("#root").innerText()).not.toMatch(englishLines);

      // A kill mid-answer: the core marks the answer at its next start, and the page words that line too.
      const pieces = Array.from({ length: 80 }, (_, i) => `word${i} `);
      await double.enqueue([{ text: pieces, delay_ms: 50, for_stream: true }]);
      await send(page, "Write at length");
      await page.getByText("word30").waitFor(wait);
      await core.restart({ kill: true });
      await opened.close();
      const reopened = teardown.add(await openPage(browser, core));
      await useDoubleAsOwnEndpoint(reopened, double);
      await showConversation(reopened.page, opened.title);
      await expect.poll(() => lastAnswer(reopened.page).innerText(), wait).toContain(lines.stopped);
      expect(await lastAnswer(reopened.page).innerText()).toContain("word0");
      expect(await reopened.page.locator("#root").innerText()).not.toMatch(englishLines);
      expect(reopened.problems.pageErrors).toEqual([]);
    } finally {
      await setCoreLanguage(browser, core, "en");
    }
  });

  /** A new page on the restarted core showing the conversation, once its last answer says the core stopped running it. */
  async function reopenCutOff(title: string): Promise<OpenedPage> {
    const reopened = teardown.add(await openPage(browser, core));
    // The core's credential store lives in memory: the endpoint's key is given to it again.
    await useDoubleAsOwnEndpoint(reopened, double);
    await showConversation(reopened.page, title);
    await expect.poll(() => lastAnswer(reopened.page).innerText(), wait).toContain(lostRequest.slice("Error: ".length));
    return reopened;
  }

  it("keeps what streamed before a kill of the core, marked cut off, with nothing running in the chat opened again", async () => {
    const pieces = Array.from({ length: 80 }, (_, i) => `word${i} `);
    // Fifty milliseconds apart at the least: a second is twenty pieces at the most.
    await double.enqueue([{ text: pieces, delay_ms: 50, for_stream: true }]);
    const opened = await openConversation();
    await send(opened.page, "Write at length");
    await opened.page.getByText("word50").waitFor(wait);
    await core.restart({ kill: true });
    await opened.close();

    const reopened = await reopenCutOff(opened.title);
    const { page } = reopened;
    // What had streamed two seconds before the kill is there at the least, and nothing never sent.
    const kept = pieces.slice(0, 10).join("").trim();
    expect(await lastAnswer(page).innerText()).toContain(kept);
    expect(await lastAnswer(page).innerText()).not.toContain("word79");
    const stored = await storedAnswer(reopened, opened.id);
    expect(stored.completionStatus).toBe("interrupted");
    expect(String(stored.content)).toContain(kept);

    // Not running: the composer sends, with no Stop and nothing turning.
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    expect(await page.getByRole("button", { name: STOP }).count()).toBe(0);
    expect(await page.locator(".composer-buttons .spinner, .thinking-row").count()).toBe(0);
    expect(reopened.problems.pageErrors).toEqual([]);
  });

  // A core that kept no record of a streamed answer was killed before the answer's first word: the page had
  // stored it empty and unfinished, and nothing stands for it. The next core opens it cut off, with the line.
  it("opens an empty answer an older core left at its kill as cut off", async () => {
    await double.enqueue([{ text: "Never sent", stall_before_head: true, for_stream: true }]);
    const opened = await openConversation();
    await send(opened.page, "Outlive an older core");
    await expect
      .poll(async () => {
        const stored = await storedAnswer(opened, opened.id);
        return stored.role === "assistant" && stored.requestId !== undefined && stored.completionStatus === undefined;
      }, wait)
      .toBe(true);
    await core.restart({
      kill: true,
      // What an older core leaves: no record of the answer.
      whileDown: async () =>
        rmSync(path.join(core.home, "Documents", "Ostrel", ".state", "streamed_answers"), { recursive: true, force: true }),
    });
    await double.releaseStalls();
    await opened.close();

    const reopened = await reopenCutOff(opened.title);
    const { page } = reopened;
    expect(await storedAnswer(reopened, opened.id)).toMatchObject({ content: lostRequest, completionStatus: "interrupted" });
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    expect(reopened.problems.pageErrors).toEqual([]);
  });

  describe("provider failures", () => {
    const tryAgain = "Wait a moment, then try again.";
    // What the turn's message says; nothing else on the page says it again.
    it.each([
      // The user's own endpoint refused the key: its address, its words and where to change the key.
      ["a refused key (401)", { status: 401, body: { error: { message: "Incorrect API key provided: sk-e2e" } } },
        (endpoint: string) => `Your LLM endpoint ${endpoint} refused the API key: Incorrect API key provided: sk-e2e. ` +
          "Change the key in Settings → LLM Endpoint, or set LLM_API_KEY before starting Ostrel."],
      ["a rate limit (429)", { status: 429, body: { error: { message: "Rate limit reached for requests" } } },
        `The model service answered 429 Too Many Requests: Rate limit reached for requests. ${tryAgain}`],
      ["a server failure (500)", { status: 500, body: { error: { message: "upstream exploded" } } },
        `The model service answered 500 Internal Server Error: upstream exploded. ${tryAgain}`],
      // A proxy in front of the service answers with its HTML page: the status and the page's words, no markup.
      ["a proxy's HTML error page (502)", {
        status: 502,
        body: "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n"
          + "<hr><center>nginx/1.24.0</center>\r\n</body>\r\n</html>\r\n",
        content_type: "text/html",
      },
        `The model service answered 502 Bad Gateway: nginx/1.24.0. ${tryAgain}`],
      // Text frames and then a reset, before the stream's end ("[DONE]" would end it whole).
      ["a stream cut off mid-answer", {
        sse: ["Half an ", "answer"].map((text) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`),
        reset_after_pieces: true,
      },
        "The model service closed the connection mid-answer, before the answer was complete."],
    ])("shows %s once, as its user-facing text", async (_name, answer, expected) => {
      const shown = typeof expected === "string" ? expected : expected(`${double.baseUrl}/v1`);
      await double.enqueue([{ ...answer, for_stream: true }]);
      const opened = await openConversation();
      const { page } = opened;

      await listenToLiveRegions(page, CONVERSATION);
      await send(page, "Try the provider");
      await page.getByText(`Error: ${shown}`).waitFor(wait);
      // A screen reader is told once, politely, as the line appears.
      await expect.poll(() => announced(page), wait).toEqual([`Error: ${shown}`]);
      await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
      const visible = await page.locator("#root").innerText();
      expect(visible.split(shown.slice(0, 40)).length - 1).toBe(1);
      expect(visible).not.toMatch(/API error|Stream error|\{\s*"error"|at \w+ \(|Traceback|will retry|An error occurred|<\/?[a-z][a-z0-9]*[\s>]/);
      expectNoProblems(opened);
    });

    it("shows a refusal that quotes the user's own key without the key", async () => {
      const key = "own-endpoint-key-e2e-5c1a9d";
      const useKey = async (apiKey: string) => {
        const setup = await openPage(browser, core);
        try {
          await useDoubleAsOwnEndpoint(setup, double, apiKey);
        } finally {
          await setup.close();
        }
      };
      await useKey(key);
      try {
        await double.enqueue([
          { status: 401, body: { error: { message: `Incorrect API key provided: Bearer ${key}` } }, for_stream: true },
        ]);
        const opened = await openConversation();
        const { page } = opened;
        await send(page, "Try my key");
        await page.getByText(`Error: Your LLM endpoint ${double.baseUrl}/v1 refused the API key: ` +
          "Incorrect API key provided: Bearer [redacted]. Change the key in Settings → LLM Endpoint, " +
          "or set LLM_API_KEY before starting Ostrel.").waitFor(wait);
        await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
        expect(await page.locator("#root").innerText()).not.toContain(key);
        expectNoProblems(opened);
      } finally {
        await useKey("sk-e2e");
      }
    });

    it("keeps the text of a stream cut off mid-answer, with its cause, after a reload", async () => {
      const cause = "The model service closed the connection mid-answer, before the answer was complete.";
      await double.enqueue([{
        sse: ["Words that ", "were read"].map((text) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`),
        reset_after_pieces: true,
        for_stream: true,
      }]);
      const opened = await openConversation();
      const { page } = opened;
      await send(page, "Cut me off");
      await page.getByText(`Error: ${cause}`).waitFor(wait);
      await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
      await expect
        .poll(async () => JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: opened.id })).value), wait)
        .toContain("Words that were read");

      await page.reload({ waitUntil: "load" });
      await showConversation(page, opened.title);
      const answer = page.locator('[data-chat-message-role="assistant"]').last();
      await expect.poll(() => answer.innerText(), wait).toContain("Words that were read");
      await page.getByText(`Error: ${cause}`).waitFor(wait);
      expectNoProblems(opened);
    });
  });
});
