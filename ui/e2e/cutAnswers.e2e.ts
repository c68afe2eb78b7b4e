// Answers cut short, as a person sees them: one the model server stopped at
// its output limit says so under it, in the page's language, also when the
// chat is opened again; one a kill of the core cut mid-stream is there after
// the restart with what streamed, marked cut off, and nothing still running.
// The model double is the user's own endpoint; each test works in a
// conversation seeded with one finished exchange.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const SEND = "Send message";
const STOP = "Stop";
const wait = { timeout: 60_000 };
const CUT_AT_LIMIT = {
  en: "The answer was cut off here: the model reached its output limit.",
  zh: "回答在此处被截断：模型已达到输出长度上限。",
  ja: "回答はここで途切れています：モデルが出力の上限に達しました。",
};
const CUT_BY_RESTART = "The core stopped running this request before the answer was complete.";

const chunk = (delta: Record<string, unknown>, finish: string | null = null) =>
  `data: ${JSON.stringify({ choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;

describe("answers cut short", () => {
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

  async function seedConversation(): Promise<{ id: string; title: string; earlier: string }> {
    seeded += 1;
    const id = `cut-${seeded}`;
    const title = `Cut errand ${seeded}`;
    const earlier = `Earlier answer ${seeded}`;
    const probe = await openPage(browser, core);
    try {
      await seedSession(probe, {
        id,
        title,
        messages: [
          { role: "user", content: `Earlier question ${seeded}` },
          { role: "assistant", content: earlier },
        ],
      });
    } finally {
      await probe.close();
    }
    return { id, title, earlier };
  }

  async function showConversation(page: Page, chat: { title: string; earlier: string }) {
    await page.getByRole("button", { name: new RegExp(`^${chat.title}(?!\\d)`) }).click();
    await page.getByText(chat.earlier).waitFor(wait);
  }

  async function send(page: Page, text: string) {
    const field = page.getByRole("textbox").last();
    await field.fill(text);
    await submitComposer(field);
    await page.getByText(text, { exact: true }).waitFor(wait);
  }

  const lastAnswer = (page: Page) => page.locator('[data-chat-message-role="assistant"]').last();

  async function storedAnswer(opened: OpenedPage, id: string): Promise<Record<string, unknown>> {
    const stored = await opened.bridgeCall("get_chat_session", { sessionId: id });
    const messages = ((stored.value ?? {}) as { messages?: Array<Record<string, unknown>> }).messages ?? [];
    return messages.at(-1) ?? {};
  }

  it("says under an answer stopped at the output limit that it was cut, in each language and when opened again", async () => {
    // As llama.cpp ends an answer when the prompt leaves it a few tokens of room.
    await double.enqueue([
      { sse: [chunk({ content: "Half of " }), chunk({ content: "an answer" }), chunk({}, "length"), "data: [DONE]\n\n"], for_stream: true },
    ]);
    const chat = await seedConversation();
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await showConversation(page, chat);

    await send(page, "Tell me everything");
    await page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await expect.poll(() => lastAnswer(page).innerText(), wait).toContain("Half of an answer");
    await lastAnswer(page).getByRole("note").getByText(CUT_AT_LIMIT.en).waitFor(wait);
    await expect.poll(async () => (await storedAnswer(opened, chat.id)).cutOff, wait).toBe("output_limit");
    expect((await storedAnswer(opened, chat.id)).completionStatus).toBe("done");
    // The note is the page's, not part of the answer the model is sent again.
    expect((await storedAnswer(opened, chat.id)).content).toBe("Half of an answer");

    try {
      for (const language of ["zh", "ja", "en"] as const) {
        const set = await opened.bridgeCall("set_ui_language", { language });
        expect(set.ok, set.error).toBe(true);
        await page.reload();
        await showConversation(page, chat);
        await lastAnswer(page).getByText(CUT_AT_LIMIT[language], { exact: true }).waitFor(wait);
        expect(await page.locator(".answer-cut-off").count()).toBe(1);
      }
    } finally {
      await opened.bridgeCall("set_ui_language", { language: "en" });
    }
    expectNoProblems(opened);
  });

  it("keeps what streamed before a kill of the core, marked cut off, with nothing running after the restart", async () => {
    const pieces = Array.from({ length: 80 }, (_, i) => `word${i} `);
    // Fifty milliseconds apart at the least: a second is twenty pieces.
    await double.enqueue([{ text: pieces, delay_ms: 50, for_stream: true }]);
    const chat = await seedConversation();
    const opened = await openPage(browser, core);
    const { page } = opened;
    await showConversation(page, chat);

    await send(page, "Write at length");
    await page.getByText("word50", { exact: false }).waitFor(wait);
    await core.restart({ kill: true });
    await opened.close();
    await double.releaseStalls();

    const reopened = teardown.add(await openPage(browser, core));
    const again = reopened.page;
    await showConversation(again, chat);
    await expect.poll(() => lastAnswer(again).innerText(), wait).toContain(CUT_BY_RESTART);
    const shown = await lastAnswer(again).innerText();
    // What had streamed two seconds before the kill is there at the least, and nothing it never sent.
    expect(shown).toContain(pieces.slice(0, 10).join("").trim());
    expect(shown).not.toContain("word79");
    const stored = await storedAnswer(reopened, chat.id);
    expect(stored.completionStatus).toBe("interrupted");
    expect(String(stored.content)).toContain(pieces.slice(0, 10).join("").trim());

    // Not running: the composer sends again, with no Stop and nothing turning.
    await again.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    expect(await again.getByRole("button", { name: STOP }).count()).toBe(0);
    expect(await again.locator(".composer-buttons .spinner, .thinking-row").count()).toBe(0);
    expect(reopened.problems.pageErrors).toEqual([]);
  });
});
