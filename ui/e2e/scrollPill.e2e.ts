// The "New content" pill as a reader meets it in a long conversation: reading
// further up shows no pill while nothing arrives, and an answer that streams
// in below the fold while the reader is scrolled up brings it, which takes the
// reader back down.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint, type SeededMessage } from "./support/seed";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };

/** Two animation frames: what a resize or scroll has made the page decide is drawn by then. */
const nextFrames = (page: Page) =>
  page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

describe("the New content pill", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  it("shows only when content arrived while the reader was scrolled up", async () => {
    const rest = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} of the streamed answer.`).join("\n\n");
    const double = teardown.add(
      await startLlmDouble([{ text: ["The streamed answer begins. ", rest], stall_after_pieces: 1, for_stream: true }]),
    );
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    const messages: SeededMessage[] = [];
    for (let i = 1; i <= 20; ++i) {
      messages.push({ role: "user", content: `Question ${i}` });
      messages.push({ role: "assistant", content: `Answer ${i}.\n\n${"A long line of the answer. ".repeat(30)}` });
    }
    await seedSession(opened, { id: "session-scroll-pill", title: "Long reading", messages });
    await page.reload();
    await page.locator(".conversation-list").getByText("Long reading", { exact: true }).click();
    await expect.poll(() => page.getByText("Answer 20.").isVisible(), slow).toBe(true);
    const pill = page.getByRole("button", { name: /New content/ });

    // Reading further up: rows come into view and take their heights, nothing arrives.
    const viewport = page.locator(".chat-viewport");
    await viewport.hover();
    /** Wheels up, as a person would, until `text` is out of view. */
    const readUpPast = (text: string) =>
      expect
        .poll(async () => {
          await page.mouse.wheel(0, -1500);
          return page.getByText(text).isVisible();
        }, slow)
        .toBe(false);
    await readUpPast("Answer 20.");
    await nextFrames(page);
    expect(await pill.count()).toBe(0);

    // A question goes to the bottom; its answer begins, and the reader scrolls up while it streams.
    await sendMessage(opened, "Tell me more");
    await expect.poll(() => page.getByText("The streamed answer begins.").isVisible(), slow).toBe(true);
    await viewport.hover();
    await readUpPast("The streamed answer begins.");
    await nextFrames(page);
    expect(await pill.count()).toBe(0);

    await double.releaseStalls();
    await expect.poll(() => pill.isVisible(), slow).toBe(true);
    await pill.click();
    await expect.poll(() => page.getByText("Paragraph 40 of the streamed answer.").isVisible(), slow).toBe(true);
    await expect.poll(() => pill.count(), slow).toBe(0);
    expectNoProblems(opened);
  });
});
