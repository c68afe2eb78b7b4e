// A model service that goes silent, as a person sees it: an answer that stops
// mid-text is shown as stalled with Stop at hand, and a service that never
// sends its first byte ends the turn with the reason. The page's clock is moved
// past its 30 s of silence, and the core waits the shortest first-byte time it
// allows (30 s) shortened by the test time scale, so neither case waits it out.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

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
  async function openConversation(): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    await useDoubleAsOwnEndpoint(opened, double);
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
    await page.getByRole("button", { name: "Send message" }).waitFor(slow);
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
});
