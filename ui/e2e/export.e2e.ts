// Exporting a conversation from the composer against the real core: the
// document lands in the session folder and its file card stays with the
// conversation; the core's scope question shows in the feedback line; a chat
// without an answer says so in the menu before a format is picked; a core
// without the export command shows no export button.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, type OpenPageOptions } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { seedSession } from "./support/seed";
import { Teardown } from "./support/teardown";

const WAIT = { timeout: 30_000 };

describe("exporting a conversation", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  async function openSeeded(id: string, title: string, options: OpenPageOptions = {}): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core, undefined, options));
    await seedSession(opened, {
      id,
      title,
      messages: [
        { role: "user", content: "Plan the harbour survey" },
        { role: "assistant", content: `# ${title}\n\nSurvey the north pier first, then the breakwater.` },
      ],
    });
    await opened.page.reload();
    await choose(opened.page, title);
    return opened;
  }

  async function choose(page: Page, title: string) {
    const item = page.locator(".conversation-list li").filter({ has: page.getByText(title, { exact: true }) });
    await item.getByRole("button", { name: title }).click();
    await page.getByText("Survey the north pier first", { exact: false }).waitFor(WAIT);
  }

  const exportButton = (page: Page) => page.getByRole("button", { name: "Export document" });

  it("writes the HTML export into the session folder and keeps its file card after a reload", async () => {
    const opened = await openSeeded("export-html", "Harbour plan");
    const { page } = opened;
    await exportButton(page).click();
    await page.getByRole("menuitem", { name: "HTML", exact: true }).click();
    const card = page.locator(".output-file-card").filter({ hasText: "HTML export file" });
    await card.waitFor(WAIT);

    const folder = await opened.bridgeCall("get_session_workspace_path", { sessionId: "export-html" });
    expect(folder.ok).toBe(true);
    const file = path.join(String(folder.value), "Harbour_plan.html");
    expect(existsSync(file)).toBe(true);
    expect(readFileSync(file, "utf8")).toContain("Survey the north pier first");
    expect(await card.textContent()).toContain(file);

    // The message is saved with the conversation.
    await expect
      .poll(async () => {
        const stored = await opened.bridgeCall("get_chat_session", { sessionId: "export-html" });
        const messages = (stored.value as { messages?: Array<{ id: string }> } | null)?.messages ?? [];
        return messages.filter((m) => m.id.startsWith("export-")).length;
      }, WAIT)
      .toBe(1);
    await page.reload();
    await choose(page, "Harbour plan");
    await page.locator(".output-file-card").filter({ hasText: "HTML export file" }).waitFor(WAIT);
    expectNoProblems(opened);
  });

  it("shows the core's scope question in the feedback line", async () => {
    const question = "Choose what to export: the last assistant reply or the full session?";
    const opened = await openSeeded("export-ask", "Breakwater notes", {
      rewriteAnswer: (command, frame) =>
        command === "export_report"
          ? { ...frame, ok: true, value: { status: "needs_confirmation", question, reason: "scope_required" } }
          : frame,
    });
    const { page } = opened;
    await exportButton(page).click();
    await page.getByRole("menuitem", { name: "Markdown", exact: true }).click();
    await page.locator(".export-feedback").filter({ hasText: question }).waitFor(WAIT);
    expect(await page.locator(".output-file-card").count()).toBe(0);
  });

  it("says there is nothing to export before a format is picked when the chat has no answer", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await seedSession(opened, {
      id: "export-empty",
      title: "Unanswered question",
      messages: [{ role: "user", content: "Is the pier safe to survey?" }],
    });
    await seedSession(opened, {
      id: "export-answered",
      title: "Pier answer",
      messages: [
        { role: "user", content: "Where do we start?" },
        { role: "assistant", content: "Survey the north pier first." },
      ],
    });
    await page.reload();
    const item = page.locator(".conversation-list li").filter({ has: page.getByText("Unanswered question", { exact: true }) });
    await item.getByRole("button", { name: "Unanswered question" }).click();
    await page.getByText("Is the pier safe to survey?", { exact: true }).waitFor(WAIT);

    await exportButton(page).click();
    const menu = page.getByRole("menu");
    await menu.getByText("No assistant report content available for export.", { exact: true }).waitFor(WAIT);
    for (const name of ["HTML", "Markdown", "PDF", "DOCX"]) {
      expect(await menu.getByRole("menuitem", { name, exact: true }).isDisabled()).toBe(true);
    }
    expect(opened.pageCalls.filter((c) => c.command === "export_report")).toEqual([]);
    await page.keyboard.press("Escape");

    // A conversation with an answer offers every format and no such note.
    await choose(page, "Pier answer");
    await exportButton(page).click();
    expect(await page.getByRole("menuitem", { name: "PDF", exact: true }).isDisabled()).toBe(false);
    expect(await page.getByText("No assistant report content available for export.").count()).toBe(0);
    expectNoProblems(opened);
  });

  it("offers no export when the core has no export command", async () => {
    const opened = await openSeeded("export-none", "Pier repairs", {
      rewriteAnswer: (command, frame) => {
        if (command !== "get_app_paths" || !frame.value || typeof frame.value !== "object") return frame;
        const value = frame.value as { commands?: string[] };
        return { ...frame, value: { ...value, commands: (value.commands ?? []).filter((c) => c !== "export_report") } };
      },
    });
    const { page } = opened;
    await page.getByRole("button", { name: "Add multiple working folders" }).waitFor(WAIT);
    expect(await exportButton(page).count()).toBe(0);
  });
});
