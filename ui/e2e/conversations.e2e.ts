// Keeping conversations: star, rename, search and delete in the list, edit and
// resend the last message, and a long conversation drawn a window at a time.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint, type SeededMessage } from "./support/seed";
import { Teardown } from "./support/teardown";

const WAIT = { timeout: 30_000 };

describe("conversation management", () => {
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
    return teardown.add(await openPage(browser, core));
  }

  const listItem = (page: Page, title: string) =>
    page.locator(".conversation-list li").filter({ has: page.getByText(title, { exact: true }) });
  const titleLine = (page: Page) => page.getByRole("heading", { level: 1 });

  async function chooseFromMenu(page: Page, title: string, action: string) {
    await listItem(page, title).getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: action, exact: true }).click();
  }

  /** Seeds sessions, then shows them: the list reads the core when the page loads. */
  async function seedAndReload(opened: OpenedPage, sessions: Array<{ id: string; title: string; messages?: SeededMessage[] }>) {
    for (const [i, s] of sessions.entries()) {
      await seedSession(opened, {
        messages: [
          { role: "user", content: `Question about ${s.title}` },
          { role: "assistant", content: `Answer about ${s.title}` },
        ],
        updatedAt: Date.now() - i * 1000,
        ...s,
      });
    }
    await opened.page.reload();
    for (const s of sessions) await listItem(opened.page, s.title).waitFor(WAIT);
  }

  it("stars a conversation into the Starred group, and it stays starred after a reload", async () => {
    const opened = await open();
    const { page } = opened;
    await seedAndReload(opened, [
      { id: "star-kept", title: "Harbour survey" },
      { id: "star-other", title: "Lighthouse notes" },
    ]);
    const starredGroup = page.locator('h3:text-is("Starred") + ul');

    await chooseFromMenu(page, "Harbour survey", "Star");
    await expect.poll(() => starredGroup.getByText("Harbour survey", { exact: true }).count(), WAIT).toBe(1);
    expect(await starredGroup.getByText("Lighthouse notes", { exact: true }).count()).toBe(0);

    await page.reload();
    await starredGroup.getByText("Harbour survey", { exact: true }).waitFor(WAIT);
    await listItem(page, "Harbour survey").getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: "Unstar", exact: true }).waitFor(WAIT);
    const stored = await opened.bridgeCall("get_chat_session", { sessionId: "star-kept" });
    expect(stored.value).toMatchObject({ starred: true });
    expectNoProblems(opened);
  });

  it("renames the open conversation in the list and the title line, kept after a reload", async () => {
    const opened = await open();
    const { page } = opened;
    await seedAndReload(opened, [{ id: "rename-me", title: "Draft budget" }]);
    await listItem(page, "Draft budget").getByRole("button", { name: "Draft budget" }).click();
    await expect.poll(() => titleLine(page).textContent(), WAIT).toBe("Draft budget");

    await chooseFromMenu(page, "Draft budget", "Rename");
    const field = page.getByRole("textbox", { name: "Rename" });
    await field.fill("Final budget 2025");
    await field.press("Enter");
    await listItem(page, "Final budget 2025").waitFor(WAIT);
    await expect.poll(() => titleLine(page).textContent(), WAIT).toBe("Final budget 2025");
    expect(await listItem(page, "Draft budget").count()).toBe(0);

    await page.reload();
    await listItem(page, "Final budget 2025").waitFor(WAIT);
    await expect.poll(() => titleLine(page).textContent(), WAIT).toBe("Final budget 2025");
    const stored = await opened.bridgeCall("get_chat_session", { sessionId: "rename-me" });
    expect(stored.value).toMatchObject({ title: "Final budget 2025" });
    expectNoProblems(opened);
  });

  it("filters the list by title while searching and restores it when cleared", async () => {
    const opened = await open();
    const { page } = opened;
    const titles = ["Orchard pruning", "Orchard irrigation", "Tax return"];
    await seedAndReload(
      opened,
      titles.map((title, i) => ({ id: `search-${i}`, title })),
    );
    const search = page.getByPlaceholder("Search conversations");
    const shown = (title: string) => listItem(page, title).count();

    await search.fill("orchard");
    await expect.poll(() => shown("Tax return"), WAIT).toBe(0);
    expect(await shown("Orchard pruning")).toBe(1);
    expect(await shown("Orchard irrigation")).toBe(1);

    await search.fill("no such conversation");
    await page.getByText("No matching conversations").waitFor(WAIT);

    await search.fill("");
    for (const title of titles) await expect.poll(() => shown(title), WAIT).toBe(1);
    expect(await page.getByText("No matching conversations").count()).toBe(0);
    expectNoProblems(opened);
  });

  it("deletes a conversation after the confirm dialog, from the list and the core", async () => {
    const opened = await open();
    const { page } = opened;
    await seedAndReload(opened, [
      { id: "delete-me", title: "Old receipts" },
      { id: "keep-me", title: "New receipts" },
    ]);

    // Cancelling keeps it.
    await chooseFromMenu(page, "Old receipts", "Delete");
    const dialog = page.getByRole("dialog", { name: "Delete Conversation" });
    await dialog.getByText("Conversation: Old receipts").waitFor(WAIT);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    expect(await listItem(page, "Old receipts").count()).toBe(1);

    await chooseFromMenu(page, "Old receipts", "Delete");
    await dialog.getByRole("button", { name: "Delete conversation" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await listItem(page, "Old receipts").waitFor({ state: "detached", ...WAIT });
    expect(await listItem(page, "New receipts").count()).toBe(1);

    const stored = await opened.bridgeCall("get_chat_session", { sessionId: "delete-me" });
    expect(stored).toMatchObject({ ok: true, value: null });
    const list = await opened.bridgeCall("list_chat_sessions");
    const ids = (list.value as Array<{ id: string }>).map((s) => s.id);
    expect(ids).toContain("keep-me");
    expect(ids).not.toContain("delete-me");

    await page.reload();
    await listItem(page, "New receipts").waitFor(WAIT);
    expect(await listItem(page, "Old receipts").count()).toBe(0);
    expectNoProblems(opened);
  });

  it("edits the last user message and resends it in place of the old answer", async () => {
    const opened = await open();
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    await seedAndReload(opened, [
      {
        id: "edit-me",
        title: "Capitals",
        messages: [
          { role: "user", content: "What is the capital of France?" },
          { role: "assistant", content: "Paris is the capital of France." },
        ],
      },
    ]);
    const before = double.requests().length;
    await double.enqueue([{ text: ["Rome is ", "the capital of Italy."] }]);
    await listItem(page, "Capitals").getByRole("button", { name: "Capitals" }).click();
    await page.getByText("Paris is the capital of France.").waitFor(WAIT);
    const question = page.locator(".chat-message-user").last();
    expect(await question.textContent()).toContain("What is the capital of France?");

    await question.hover();
    await question.getByRole("button", { name: "Edit and resend message" }).click();
    const editor = question.getByRole("textbox");
    await editor.fill("What is the capital of Italy?");
    await question.getByRole("button", { name: "Send edited message" }).click();

    await page.getByText("Rome is the capital of Italy.").waitFor(WAIT);
    await page.getByText("Paris is the capital of France.").waitFor({ state: "detached", ...WAIT });
    await page.getByText("What is the capital of Italy?", { exact: true }).waitFor(WAIT);
    expect(await page.getByText("What is the capital of France?").count()).toBe(0);

    const requests = await double.waitForRequests(before + 1);
    const sent = JSON.stringify(requests.slice(before).map((r) => r.body));
    expect(sent).toContain("What is the capital of Italy?");
    expect(sent).not.toContain("Paris is the capital of France.");
    expect(sent).not.toContain("What is the capital of France?");

    // The store keeps the edited turn, not the replaced one.
    await expect
      .poll(async () => JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: "edit-me" })).value), WAIT)
      .toContain("Rome is the capital of Italy.");
    const stored = JSON.stringify((await opened.bridgeCall("get_chat_session", { sessionId: "edit-me" })).value);
    expect(stored).not.toContain("Paris is the capital of France.");
    expectNoProblems(opened);
  });

  it("draws a long conversation a window at a time, newest at the bottom, older ones on scrolling up", async () => {
    const opened = await open();
    const { page } = opened;
    const count = 300;
    // Stored without ids, as a conversation written elsewhere may be, and of
    // uneven heights: every third message runs to several paragraphs.
    const messages: SeededMessage[] = Array.from({ length: count }, (_, i) => ({
      role: i % 2 === 0 ? "user" : "assistant",
      content: `Message number ${i + 1}` + (i % 3 === 0 ? "\n\nA longer paragraph follows here.".repeat(6) : ""),
    }));
    await seedAndReload(opened, [{ id: "long-one", title: "Long conversation", messages }]);
    await listItem(page, "Long conversation").getByRole("button", { name: "Long conversation" }).click();

    const rows = page.locator(".message-list .message-row");
    const newest = page.getByText(`Message number ${count}`, { exact: true });
    const oldest = page.getByText(/^Message number 1(?!\d)/);
    const viewport = page.locator(".chat-viewport");
    await newest.waitFor(WAIT);
    // The newest message sits in the visible part of the scrolled area, at its bottom.
    const inView = async () => {
      const [box, area] = await Promise.all([newest.boundingBox(), viewport.boundingBox()]);
      return !!box && !!area && box.y >= area.y && box.y + box.height <= area.y + area.height + 1;
    };
    await expect.poll(inView, WAIT).toBe(true);
    const drawn = await rows.count();
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(count / 3);
    expect(await oldest.count()).toBe(0);

    // A single wheel notch moves the view by about a notch, never to a distant message.
    await viewport.hover();
    const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    for (let notch = 0; notch < 12; ++notch) {
      const before = await viewport.evaluate((el) => el.scrollTop);
      await page.mouse.wheel(0, -100);
      await frames();
      await frames();
      const moved = Math.abs((await viewport.evaluate((el) => el.scrollTop)) - before);
      expect(moved).toBeLessThan(400);
    }

    // Scrolling up with the wheel, as a person would, until the first message is drawn.
    await expect
      .poll(
        async () => {
          await page.mouse.wheel(0, -4000);
          return oldest.count();
        },
        { timeout: 60_000 },
      )
      .toBe(1);
    await expect.poll(() => newest.count(), WAIT).toBe(0);
    expect(await rows.count()).toBeLessThan(count / 3);
    expectNoProblems(opened);
  });
});
