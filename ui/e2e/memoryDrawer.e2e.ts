// The Memories drawer against the real core in a fresh home, with the model
// double as embedding model: the rules file the core wrote, saving an edit to
// disk, a draft with an open comment that never reaches the file, the memory
// switch's confirmation, a refresh over unsaved edits, and enabling, rebuilding
// and clearing the index of two conversations.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, setCoreLanguage, type OpenedPage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seriousFindings } from "./support/axe";
import { seedSession } from "./support/seed";
import { Teardown } from "./support/teardown";
import { t } from "../src/i18n/catalogue";
import "../src/i18n/entries/drawers";
import "../src/i18n/entries/memoryDrawer";

interface Overview {
  summary: { entry_count: number };
  global_rules: { path: string; content: string };
}

async function overview(opened: OpenedPage): Promise<Overview> {
  const answer = await opened.bridgeCall("sidebar_get_memory_overview", { uiLanguage: "en" });
  if (!answer.ok) throw new Error(answer.error);
  return answer.value as Overview;
}

const panel = (page: Page) => page.locator(".drawer-panel");
const editor = (page: Page) => panel(page).locator("textarea");

/** A finished conversation, its transcript synced as the interface does after a turn (which memory then indexes). */
async function finishConversation(opened: OpenedPage, id: string, title: string): Promise<void> {
  const messages = [
    { role: "user" as const, content: `${title}: where do I start?` },
    { role: "assistant" as const, content: `Start ${title.toLowerCase()} by measuring the current load first.` },
  ];
  await seedSession(opened, { id, title, messages });
  const synced = await opened.bridgeCall("sync_chat_history", { request: { session_id: id, session_title: title, messages } });
  expect(synced.ok, synced.error).toBe(true);
}

async function openDrawer(opened: OpenedPage): Promise<void> {
  await opened.page.locator('.workbench-entry[title^="Memories · "]').click();
  await panel(opened.page).getByText("Linked").waitFor();
}

describe("the Memories drawer", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble({ openai_embeddings: [{ json: { data: [{ embedding: [1, 0] }, { embedding: [1, 1] }] }, repeat: 20 }] }));
    core = teardown.add(await startCore({ env: modelDoubleEnv(double) }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("shows the rules file, saves an edit to disk and refuses a draft with an open comment", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await openDrawer(opened);
    const rules = (await overview(opened)).global_rules;
    expect(existsSync(rules.path)).toBe(true);
    const written = readFileSync(rules.path, "utf8");
    expect(await editor(page).inputValue()).toBe(written);
    await panel(page).getByText("Current content is saved.").waitFor();
    // Scanned once the panel has slid in: colours mid-fade would read as poor contrast.
    await page.waitForFunction(() =>
      document.getAnimations().every((animation) => {
        const target = (animation.effect as KeyframeEffect | null)?.target;
        return !(target instanceof Element && target.closest('[data-testid="drawer-layer"]'));
      }),
    );
    expect(await seriousFindings(page, ".drawer-panel")).toEqual([]);

    const edited = `${written}\n- Answer in short paragraphs.\n`;
    await editor(page).fill(edited);
    await panel(page).getByText("Unsaved changes.").waitFor();
    await panel(page).getByRole("button", { name: "Save Rules" }).click();
    // "Updated: ..." is on screen from the start; the save's answer is what tells the file is written.
    await expect.poll(() => opened.pageCalls.filter((call) => call.command === "sidebar_save_global_rules" && call.answer).length).toBe(1);
    await panel(page).getByText("Current content is saved.").waitFor();
    expect(readFileSync(rules.path, "utf8")).toBe(edited);

    await editor(page).fill(`${edited}<!-- unfinished note\n`);
    await panel(page).getByText(/An HTML comment is not closed around line \d+\./).first().waitFor();
    expect(await editor(page).getAttribute("aria-invalid")).toBe("true");
    expect(await panel(page).getByRole("button", { name: "Save Rules" }).isDisabled()).toBe(true);
    expect(readFileSync(rules.path, "utf8")).toBe(edited);
    expect(opened.pageCalls.filter((call) => call.command === "sidebar_save_global_rules")).toHaveLength(1);

    // A refresh keeps the unsaved draft.
    await panel(page).getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => opened.pageCalls.filter((call) => call.command === "sidebar_list_memory_items" && call.answer).length).toBe(2);
    // The page has applied the reply once Refresh is usable again.
    await expect.poll(() => panel(page).getByRole("button", { name: "Refresh" }).isEnabled()).toBe(true);
    expect(await editor(page).inputValue()).toBe(`${edited}<!-- unfinished note\n`);
    expectNoProblems(opened);
  });

  it("asks before turning memory on and makes no call on \"Not now\"", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await openDrawer(opened);
    const toggle = panel(page).getByRole("button", { name: "Long-term memory" });
    expect(await panel(page).getByRole("button", { name: "Rebuild Index" }).isDisabled()).toBe(true);
    await toggle.click();
    await panel(page).getByText("After you confirm, Ostrel will finish setup on this device").waitFor();
    await panel(page).getByRole("button", { name: "Not now" }).click();
    await expect.poll(() => panel(page).getByText("After you confirm").count()).toBe(0);
    expect(opened.pageCalls.filter((call) => call.command === "sidebar_set_semantic_memory_enabled")).toHaveLength(0);
    expectNoProblems(opened);
  });

  it("turns memory on, then rebuilds and clears the index of two conversations", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await openDrawer(opened);
    const toggle = panel(page).getByRole("button", { name: "Long-term memory" });
    await toggle.click();
    await panel(page).getByRole("button", { name: "Enable Memory" }).click();
    await expect.poll(() => toggle.getAttribute("aria-pressed")).toBe("true");
    const preferences = JSON.parse(readFileSync(path.join(core.home, ".ostrel", "config.json"), "utf8"));
    expect(preferences.semantic_memory_enabled).toBe(true);

    await finishConversation(opened, "session-a", "Queue design");
    await finishConversation(opened, "session-b", "Cache sizing");
    await panel(page).getByRole("button", { name: "Rebuild Index" }).click();
    await expect.poll(async () => (await overview(opened)).summary.entry_count, { timeout: 60_000 }).toBeGreaterThan(0);
    await panel(page).getByRole("button", { name: "Refresh" }).click();
    const count = (await overview(opened)).summary.entry_count;
    await panel(page).getByText(`${count} items`).first().waitFor();
    await page.keyboard.press("Escape");
    await expect
      .poll(() => page.locator('.workbench-entry[title^="Memories · "]').getAttribute("title"), { timeout: 30_000 })
      .toBe(`Memories · Rules ready · Memory on · ${count} entries`);

    await openDrawer(opened);
    await panel(page).getByRole("button", { name: "Clear Indexed Memory" }).click();
    await panel(page).getByText("0 items").first().waitFor();
    expect((await overview(opened)).summary.entry_count).toBe(0);
    expectNoProblems(opened);
  });
});

// The embedding service goes down while a conversation is indexed: the
// Memories entry and the composer say memory skipped it and why, as soon as
// the core says the state changed; once the service is back the next synced
// conversation indexes both; a service without the model stops memory, and
// both say what brings it back.
describe("the Memories entry while the embedding service fails", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble({ openai_embeddings: [{ status: 503, body: "Loading model", repeat: 4 }] }));
    core = teardown.add(await startCore({ env: { ...modelDoubleEnv(double), OSTREL_TEST_TIME_SCALE: "0.01" } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  const entryTitle = (page: Page) => page.locator('.workbench-entry[title^="Memories · "]').getAttribute("title");

  it("says memory skipped a conversation, catches up when the service is back, and says it stopped on a missing model", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const enabled = await opened.bridgeCall("sidebar_set_semantic_memory_enabled", { enabled: true });
    expect(enabled.ok, enabled.error).toBe(true);
    await expect.poll(() => entryTitle(page), { timeout: 30_000 }).toBe("Memories · Rules ready · Memory ready");

    await finishConversation(opened, "session-a", "Queue design");
    await expect
      .poll(() => entryTitle(page), { timeout: 30_000 })
      .toBe(
        "Memories · Rules ready · Memory skipped the last message: the embedding service answered 503 Service Unavailable · tried again with the next one",
      );
    expect(await page.locator('.workbench-entry[title^="Memories · "] .workbench-issue-dot').count()).toBe(1);
    await expect.poll(() => page.locator(".memory-notice").textContent()).toBe(
      "Memory skipped the last message: the embedding service answered 503 Service Unavailable · tried again with the next one",
    );

    await double.enqueue({ openai_embeddings: [{ json: { data: [{ embedding: [1, 0] }, { embedding: [1, 1] }] }, repeat: 2 }] });
    await finishConversation(opened, "session-b", "Cache sizing");
    await expect.poll(() => entryTitle(page), { timeout: 30_000 }).toBe("Memories · Rules ready · Memory on · 2 entries");
    expect(await page.locator('.workbench-entry[title^="Memories · "] .workbench-issue-dot').count()).toBe(0);
    await expect.poll(() => page.locator(".memory-notice").count()).toBe(0);

    await double.enqueue({ openai_embeddings: [{ status: 404, body: { error: { message: "model not found" } } }] });
    await finishConversation(opened, "session-c", "Disk layout");
    await expect
      .poll(() => entryTitle(page), { timeout: 30_000 })
      .toBe(
        "Memories · Rules ready · Memory stopped: the embedding service has no such model or address (404 Not Found) · check the embedding model and endpoint, then Rebuild Index in Memories",
      );
    await expect.poll(() => page.locator(".memory-notice").textContent()).toBe(
      "Memory stopped: the embedding service has no such model or address (404 Not Found) · check the embedding model and endpoint, then Rebuild Index in Memories",
    );
    await openDrawer(opened);
    await panel(page).getByText("Long-term memory needs attention.").waitFor();
    await panel(page).getByText("Issue: The embedding service has no such model or address (404 Not Found): model not found").waitFor();
    expectNoProblems(opened);
  });
});

// The core's line of memory that stopped, on a Chinese page: a conversation indexed with
// two-dimensional embeddings, then an embedding service that answers with three. The
// drawer says why in Chinese, with both figures, live as the core says the state changed and
// after a reload; the core keeps its line in English.
describe("the Memories drawer on a Chinese page", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble({ openai_embeddings: [{ json: { data: [{ embedding: [1, 0] }, { embedding: [1, 1] }] } }] }));
    core = teardown.add(await startCore({ env: modelDoubleEnv(double) }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("says why memory stopped in Chinese, live and after a reload", async () => {
    await setCoreLanguage(browser, core, "zh");
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const entry = page.locator(`.workbench-entry[title^="${t("drawers.label.memory", "zh")} · "]`);
    const enabled = await opened.bridgeCall("sidebar_set_semantic_memory_enabled", { enabled: true });
    expect(enabled.ok, enabled.error).toBe(true);
    await finishConversation(opened, "session-a", "Queue design");
    await expect.poll(() => entry.getAttribute("title"), { timeout: 30_000 }).toContain(t("memory.summary.entries", "zh", { n: 1 }));

    // The drawer stays open while memory stops: the core's word of the changed state redraws it.
    await entry.click();
    await panel(page).getByText(t("memory.rules.linked", "zh")).waitFor();
    await double.enqueue({ openai_embeddings: [{ json: { data: [{ embedding: [1, 0, 0] }, { embedding: [1, 1, 0] }] } }] });
    await finishConversation(opened, "session-b", "Cache sizing");
    const stopped = t("memory.summary.stopped", "zh", { reason: t("memory.reason.changed", "zh"), remedy: t("memory.remedy.rebuild", "zh") });
    await expect.poll(() => page.locator(".memory-notice").textContent(), { timeout: 30_000 }).toBe(stopped);
    const answer = await opened.bridgeCall("sidebar_get_memory_overview", { uiLanguage: "zh" });
    expect(answer.ok, answer.error).toBe(true);
    expect((answer.value as { semantic_memory: { last_error: string } }).semantic_memory.last_error).toBe(
      "Semantic memory was indexed with embedding dimension 2 but the current embedding endpoint returned 3. Rebuild semantic memory.",
    );
    const issue = t("memory.issue", "zh", { text: "长期记忆是用 2 维的嵌入向量建立索引的，但当前的嵌入端点返回了 3 维。请重建长期记忆索引。" });
    await panel(page).getByText(issue, { exact: true }).waitFor();

    await page.reload();
    await entry.click();
    await panel(page).getByText(issue, { exact: true }).waitFor();
    expect(await panel(page).innerText()).not.toMatch(/Semantic memory|Rebuild semantic|embedding dimension/);
    expectNoProblems(opened);
  }, 180_000);
});
