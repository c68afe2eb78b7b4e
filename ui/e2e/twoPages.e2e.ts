// Two pages open on one core (the page in a browser beside the window, or two
// tabs): each shows what the other added to a conversation, and the turn the
// other runs while it streams; neither's save drops what the other stored, and
// the model sees the whole conversation whichever page sends; a turn stopped
// before any text is told once to each page's screen reader. The model double
// is the user's own endpoint.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { announced, listenToLiveRegions } from "./support/announcements";
import { Teardown } from "./support/teardown";
import { carries, continuesTask, turnRequests } from "./support/turnRequests";

const SEND = "Send message";
const STOP = "Stop";
const wait = { timeout: 60_000 };
// The conversation, whose live regions a screen reader hears.
const CONVERSATION = ".chat-viewport";

describe("two pages on one core", () => {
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

  /** A conversation holding one finished exchange, shown in two pages of their own. */
  async function openInTwoPages(): Promise<{ a: OpenedPage; b: OpenedPage; id: string }> {
    seeded += 1;
    const id = `shared-${seeded}`;
    const title = `Shared errand ${seeded}`;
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
    const pages: OpenedPage[] = [];
    for (let i = 0; i < 2; i += 1) {
      const opened = teardown.add(await openPage(browser, core));
      await opened.page.getByRole("button", { name: new RegExp(`^${title}(?!\\d)`) }).click();
      await opened.page.getByText(`Earlier answer ${seeded}`).waitFor(wait);
      pages.push(opened);
    }
    return { a: pages[0], b: pages[1], id };
  }

  async function send(page: Page, text: string) {
    const field = page.getByRole("textbox").last();
    await field.fill(text);
    await submitComposer(field);
    await page.getByText(text, { exact: true }).waitFor(wait);
  }

  const storedContents = async (opened: OpenedPage, id: string): Promise<string[]> => {
    const stored = await opened.bridgeCall("get_chat_session", { sessionId: id });
    const messages = ((stored.value as { messages?: Array<{ content?: string }> } | null)?.messages ?? []);
    return messages.map((m) => m.content ?? "");
  };

  it("shows each page what the other added, and sends the model the whole conversation from either", async () => {
    const { a, b, id } = await openInTwoPages();

    await double.enqueue([{ text: ["Answer ", "for A"], for_stream: true }]);
    await send(a.page, "Question from A");
    await a.page.getByText("Answer for A").waitFor(wait);
    await a.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    // Page B shows A's turn without a reload.
    await b.page.getByText("Answer for A").waitFor(wait);
    await b.page.getByText("Question from A", { exact: true }).waitFor(wait);

    const beforeB = turnRequests(double).length;
    await double.enqueue([continuesTask("Question from B"), { text: ["Answer ", "for B"], for_stream: true }]);
    await send(b.page, "Question from B");
    await b.page.getByText("Answer for B").waitFor(wait);
    await b.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    expect(carries(turnRequests(double)[beforeB], "Answer for A")).toBe(true);
    // And page A shows B's follow-up.
    await a.page.getByText("Answer for B").waitFor(wait);
    await a.page.getByText("Question from B", { exact: true }).waitFor(wait);

    const beforeA = turnRequests(double).length;
    await double.enqueue([continuesTask("Again from A"), { text: ["Second answer ", "for A"], for_stream: true }]);
    await send(a.page, "Again from A");
    await a.page.getByText("Second answer for A").waitFor(wait);
    await a.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    const fromA = turnRequests(double)[beforeA];
    expect(carries(fromA, "Question from B")).toBe(true);
    expect(carries(fromA, "Answer for B")).toBe(true);

    await b.page.getByText("Second answer for A").waitFor(wait);
    await expect
      .poll(() => storedContents(a, id), wait)
      .toEqual([
        `Earlier question ${seeded}`,
        `Earlier answer ${seeded}`,
        "Question from A",
        "Answer for A",
        "Question from B",
        "Answer for B",
        "Again from A",
        "Second answer for A",
      ]);
    // Both pages, read again, show the same whole conversation.
    for (const opened of [a, b]) {
      await opened.page.reload();
      await opened.page.getByText("Second answer for A").waitFor(wait);
      await opened.page.getByText("Answer for B").waitFor(wait);
    }
    expectNoProblems(a);
    expectNoProblems(b);
  });

  it("keeps what one page stored while the other was streaming an answer of its own", async () => {
    const { a, b, id } = await openInTwoPages();

    // A's answer streams slowly; meanwhile B stars the conversation, which saves it from B.
    await double.enqueue([{ text: ["Slow answer ", "from A"], stall_after_pieces: 1, for_stream: true }]);
    await send(a.page, "Slow question from A");
    await a.page.getByText("Slow answer").waitFor(wait);
    await a.page.getByRole("button", { name: STOP }).waitFor(wait);
    // B sees the running turn as A saved it so far, and stars the conversation.
    await b.page.getByText("Slow question from A", { exact: true }).waitFor(wait);
    const entry = b.page.locator(".conversation-list li").filter({ has: b.page.getByText(`Shared errand ${seeded}`, { exact: true }) });
    await entry.getByRole("button", { name: "Conversation actions" }).click();
    await b.page.getByRole("menuitem", { name: "Star", exact: true }).click();
    await expect.poll(async () => (await a.bridgeCall("get_chat_session", { sessionId: id })).value, wait)
      .toMatchObject({ starred: true });

    // A's answer ends after B's save: A's save keeps B's star, and both pages show the whole answer.
    await double.releaseStalls();
    await a.page.getByText("Slow answer from A").waitFor(wait);
    await a.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await b.page.getByText("Slow answer from A").waitFor(wait);
    await expect
      .poll(async () => (await a.bridgeCall("get_chat_session", { sessionId: id })).value, wait)
      .toMatchObject({ starred: true });
    expect(await storedContents(a, id)).toEqual([
      `Earlier question ${seeded}`,
      `Earlier answer ${seeded}`,
      "Slow question from A",
      "Slow answer from A",
    ]);
    expectNoProblems(a);
    expectNoProblems(b);
  });

  // A turn stopped before any text came ends with the page's line under it, which a screen reader
  // hears once in the page that stopped it and in the one that followed it, and not after a reload.
  it("tells both pages' screen readers once that a turn was stopped before any text came", async () => {
    const { a, b, id } = await openInTwoPages();
    for (const opened of [a, b]) await listenToLiveRegions(opened.page, CONVERSATION);
    const before = turnRequests(double).length;
    await double.enqueue([{ text: "Never shown", stall_before_head: true, for_stream: true }]);
    await send(a.page, "Stop before you start");
    await expect.poll(() => turnRequests(double).length, wait).toBe(before + 1);
    await b.page.getByText("Stop before you start", { exact: true }).waitFor(wait);
    await b.page.getByRole("button", { name: STOP }).waitFor(wait);
    await a.page.getByRole("button", { name: STOP }).click();
    for (const opened of [a, b]) {
      await opened.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
      await expect.poll(() => announced(opened.page), wait).toEqual(["Stopped."]);
    }
    await double.releaseStalls();
    await expect.poll(async () => (await storedContents(a, id)).at(-1), wait).toBe("Stopped.");
    for (const opened of [a, b]) {
      expect(await announced(opened.page)).toEqual(["Stopped."]);
      await opened.page.reload();
      await listenToLiveRegions(opened.page, CONVERSATION);
      await opened.page.locator(".turn-ended").getByText("Stopped.", { exact: true }).waitFor(wait);
      expect(await announced(opened.page)).toEqual([]);
      expect(await opened.page.getByText("Never shown").count()).toBe(0);
    }
    expectNoProblems(a);
    expectNoProblems(b);
  });

  it("shows in the second page the turn the first one runs, as it streams, and its end", async () => {
    const { a, b, id } = await openInTwoPages();

    // A's answer holds after its first piece: B shows the question, the text so far and the running turn's Stop.
    await double.enqueue([{ text: ["Streaming ", "to both pages"], stall_after_pieces: 1, for_stream: true }]);
    await send(a.page, "Question seen by B");
    await a.page.getByRole("button", { name: STOP }).waitFor(wait);
    await b.page.getByText("Question seen by B", { exact: true }).waitFor(wait);
    const answerInB = b.page.locator('[data-chat-message-role="assistant"], .turn-copy-wrapper').last();
    await answerInB.getByText("Streaming", { exact: false }).waitFor(wait);
    await b.page.getByRole("button", { name: STOP }).waitFor(wait);
    const entryInB = b.page.locator(".conversation-list li").filter({ has: b.page.getByText(`Shared errand ${seeded}`, { exact: true }) });
    await entryInB.getByText("Running", { exact: true }).waitFor(wait);

    // The rest streams and the turn ends in both pages; each stores the same whole conversation.
    await double.releaseStalls();
    await b.page.getByText("Streaming to both pages").waitFor(wait);
    await b.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await a.page.getByRole("button", { name: SEND, exact: true }).waitFor(wait);
    await expect
      .poll(() => storedContents(a, id), wait)
      .toEqual([`Earlier question ${seeded}`, `Earlier answer ${seeded}`, "Question seen by B", "Streaming to both pages"]);
    expectNoProblems(a);
    expectNoProblems(b);
  });
});
