// The files of a conversation opened from the page in a browser, on a core
// without a display (as the end-to-end cores run): a turn's file chip, the
// export card and the files an answer links relative to the session folder
// (a link with a fragment among them) open the file in a preview tab, which
// speaks the page's language; images an answer names by escaped names are
// drawn, a file without a preview is saved by the browser, and a file that is
// gone says so on the page. Nothing is asked of the core's desktop; under the
// desktop window's user agent a linked file goes to the core's opener (a
// recording stand-in).
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { xlsxWorkbook } from "./support/officeFixtures";
import { recordingOpener, type RecordingOpener } from "./support/opener";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const wait = { timeout: 60_000 };
const pageHtml = "<h1>Hello page</h1>";
// A 1×1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

describe("the files of a conversation in a browser", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let opened: OpenedPage;
  let folder: string;
  let double: LlmDouble;
  let opener: RecordingOpener;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble([
      { tool_calls: [{ id: "call_page", name: "files", arguments: { action: "write", path_ref: "@session/site/hello.html", content: pageHtml } }], for_stream: true },
      { tool_calls: [{ id: "call_notes", name: "files", arguments: { action: "write", path_ref: "@session/site/notes.txt", content: "field notes" } }], for_stream: true },
      { text: "Wrote both files.", for_stream: true },
      { text: "{}", for_stream: false, repeat: 20 },
    ]));
    opener = teardown.add(recordingOpener());
    core = teardown.add(await startCore({ env: opener.env }));
    browser = teardown.add(await launchBrowser());
    opened = teardown.add(await openPage(browser, core));
    await useDoubleAsOwnEndpoint(opened, double);
    await opened.page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await sendMessage(opened, "Write the page and the notes");
    await opened.page.getByText("Wrote both files.").waitFor(wait);
    const started = opened.pageCalls.find((call) => call.command === "start_chat");
    const sessionId = (started?.args as { request?: { session_id?: string } } | undefined)?.request?.session_id ?? "";
    const workspace = await opened.bridgeCall("get_session_workspace_path", { sessionId });
    folder = workspace.ok ? String(workspace.value) : "";
  }, 180_000);
  afterAll(() => teardown.run());

  const chip = (page: Page, name: string) => page.locator(".file-chip-row").filter({ hasText: name }).locator(".file-chip");
  const askedTheDesktop = () => opened.pageCalls.some((call) => call.command === "open_file_in_default_app" || call.command === "reveal_path_in_file_manager");

  async function previewTab(page: Page, click: () => Promise<void>): Promise<Page> {
    const popup = page.waitForEvent("popup", wait);
    await click();
    const tab = await popup;
    await tab.waitForURL(/\/document-preview\.html\?documentId=/, wait);
    return tab;
  }

  it("opens a turn's web page chip in a preview tab and saves a file without a preview", async () => {
    const { page } = opened;
    const tab = await previewTab(page, () => chip(page, "hello.html").click());
    await tab.frameLocator(".document-preview-viewer iframe").getByText("Hello page").waitFor(wait);
    expect(await tab.evaluate(() => window.opener)).toBeNull();
    await tab.close();

    const tabs = page.context().pages().length;
    const download = page.waitForEvent("download", wait);
    await chip(page, "notes.txt").click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe("notes.txt");
    expect(readFileSync(await saved.path(), "utf8")).toBe("field notes");
    expect(page.context().pages().length).toBe(tabs);
    expect(askedTheDesktop()).toBe(false);
    expect(await page.locator(".file-open-notice").count()).toBe(0);
    expectNoProblems(opened);
  });

  it("says on the page why a file that is gone did not open, and closes the tab it opened for it", async () => {
    const { page } = opened;
    expect(folder).not.toBe("");
    rmSync(path.join(folder, "site", "hello.html"));
    const tabs = page.context().pages().length;
    await chip(page, "hello.html").click();
    const notice = page.locator(".file-open-notice");
    await notice.getByText("File not found", { exact: false }).waitFor(wait);
    expect(await notice.getAttribute("role")).toBe("alert");
    await expect.poll(() => page.context().pages().length, wait).toBe(tabs);
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await expect.poll(() => notice.count(), wait).toBe(0);
    expect(askedTheDesktop()).toBe(false);
    expect(opened.problems.pageErrors).toEqual([]);
    expect(opened.problems.policyViolations).toEqual([]);
  });

  it("opens the files an answer links relative to the session folder, a bare name among them, and says so for one not there", async () => {
    const { page } = opened;
    writeFileSync(path.join(folder, "budget.xlsx"), await xlsxWorkbook([{ name: "Budget", cells: [["A1", "Harbour"], ["B1", "1200"]] }]));
    await double.enqueue([{ text: "See [budget.xlsx](budget.xlsx), [the notes](./site/notes.txt) and [last year's plan](plan-2023.csv).", for_stream: true }]);
    await sendMessage(opened, "Where are the figures?");
    const link = (name: string) => page.locator(".local-path-button").filter({ hasText: name });
    await link("budget.xlsx").waitFor(wait);

    const tab = await previewTab(page, () => link("budget.xlsx").click());
    await tab.getByRole("tab", { name: "Budget" }).waitFor(wait);
    await tab.close();

    const download = page.waitForEvent("download", wait);
    await link("the notes").click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe("notes.txt");
    expect(readFileSync(await saved.path(), "utf8")).toBe("field notes");

    await link("last year's plan").click();
    await page.locator(".file-open-notice").getByText("File not found: ./plan-2023.csv", { exact: false }).waitFor(wait);
    expect(askedTheDesktop()).toBe(false);
    expect(opener.opened()).toEqual([]);
  });

  it("draws the images an answer names by escaped names, and opens a file a link names with a fragment", async () => {
    const { page } = opened;
    for (const name of ["my chart.png", "图表 一.png", "100%.png"]) writeFileSync(path.join(folder, name), PNG);
    mkdirSync(path.join(folder, "sub"), { recursive: true });
    writeFileSync(path.join(folder, "sub", "notes.md"), "# Sub notes\n\nThe tide turned at noon.\n");
    const images = ["my%20chart.png", "%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png", "100%25.png", "<my chart.png>", "图表 一.png"];
    await double.enqueue([{
      text: `Charts:\n\n${images.map((image, i) => `![chart ${i + 1}](${image})`).join("\n\n")}\n\nSee [with fragment](sub/notes.md#sub-notes).`,
      for_stream: true,
    }]);
    await sendMessage(opened, "Draw the charts");
    const answer = page.locator('[data-chat-message-role="assistant"]').last();
    await answer.getByText("with fragment").waitFor(wait);
    // Every image is drawn from the file; none is a placeholder.
    await expect.poll(() => answer.locator(".md-image-inline img").count(), wait).toBe(images.length);
    expect(await answer.locator(".md-image-failed").count()).toBe(0);
    const asked = opened.pageCalls.filter((call) => call.command === "read_local_image_preview").map((call) => (call.args as { path: string }).path);
    expect([...new Set(asked)].sort()).toEqual(["100%.png", "my chart.png", "图表 一.png"]);

    const link = answer.locator(".local-path-button").filter({ hasText: "with fragment" });
    const tab = await previewTab(page, () => link.click());
    await tab.locator(".document-preview-markdown-body h1").getByText("Sub notes").waitFor(wait);
    await tab.close();
    expect(askedTheDesktop()).toBe(false);
    // The page is the file's: earlier tests left the failures they showed in its console.
    expect(opened.problems.pageErrors).toEqual([]);
    expect(opened.problems.failedRequests).toEqual([]);
  });

  it("hands a file an answer links by its bare name to the core's opener in the desktop window", async () => {
    const windowPage = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow: true }));
    await windowPage.page.locator(".conversation-list").getByText("Write the page and the notes", { exact: false }).first().click();
    await windowPage.page.locator(".local-path-button").filter({ hasText: "budget.xlsx" }).click();
    await expect.poll(() => opener.opened(), wait).toEqual([realpathSync(path.join(folder, "budget.xlsx"))]);
  });

  it("opens the export card's file in a preview tab", async () => {
    const exporting = teardown.add(await openPage(browser, core));
    const { page } = exporting;
    await seedSession(exporting, {
      id: "files-export",
      title: "Harbour plan",
      messages: [{ role: "user", content: "Plan the survey" }, { role: "assistant", content: "# Harbour plan\n\nSurvey the north pier first, then the breakwater." }],
    });
    await page.reload();
    await page.locator(".conversation-list").getByText("Harbour plan", { exact: true }).click();
    await page.getByText("Survey the north pier first", { exact: false }).waitFor(wait);
    await page.getByRole("button", { name: "Export document" }).click();
    await page.getByRole("menuitem", { name: "HTML", exact: true }).click();
    const card = page.locator(".output-file-card").filter({ hasText: "HTML export file" });
    await card.waitFor(wait);
    const tab = await previewTab(page, () => card.getByRole("button", { name: "Open file" }).click());
    await tab.frameLocator(".document-preview-viewer iframe").getByText("Survey the north pier first", { exact: false }).waitFor(wait);
    await tab.close();
    expect(exporting.pageCalls.some((call) => call.command === "open_file_in_default_app")).toBe(false);
    expectNoProblems(exporting);
  });

  // The core opens a local file's preview without a language; the browser speaks English.
  it("speaks the page's language in a preview tab, and follows the page when its language changes", async () => {
    const { page } = opened;
    const setLanguage = async (language: string) => {
      const set = await opened.bridgeCall("set_ui_language", { language });
      expect(set.ok, set.error).toBe(true);
      await page.reload();
    };
    let releaseContent = () => {};
    const contentHeld = new Promise<void>((resolve) => (releaseContent = resolve));
    const held = /\/scheme\/document-preview\//;
    await page.context().route(held, async (route) => {
      await contentHeld;
      // A read still held when the test gave up meets a route already taken away.
      await route.continue().catch(() => {});
    });
    mkdirSync(path.join(folder, "tide"), { recursive: true });
    writeFileSync(path.join(folder, "tide", "log.md"), "# Tide log\n");
    await double.enqueue([{ text: "See [the tide log](tide/log.md).", for_stream: true }]);
    await sendMessage(opened, "Where is the tide log?");
    await page.getByText("the tide log", { exact: true }).waitFor(wait);
    try {
      await setLanguage("ja");
      await page.locator(".conversation-list").getByText("Write the page and the notes", { exact: false }).first().click();
      const link = page.locator(".local-path-button").filter({ hasText: "the tide log" });
      const tab = await previewTab(page, () => link.click());
      expect(new URL(tab.url()).searchParams.get("uiLanguage")).toBeNull();
      await tab.locator(".document-preview-status").getByText("Markdown を読み込んでいます...", { exact: true }).waitFor(wait);
      expect(await tab.locator(".document-preview-source").textContent()).toBe("ダウンロード");
      expect(await tab.evaluate(() => document.documentElement.lang)).toBe("ja");

      await setLanguage("zh");
      await tab.locator(".document-preview-status").getByText("正在加载 Markdown...", { exact: true }).waitFor(wait);
      expect(await tab.locator(".document-preview-source").textContent()).toBe("下载");
      releaseContent();
      await tab.locator(".document-preview-markdown-body h1").getByText("Tide log").waitFor(wait);
      await tab.close();
    } finally {
      releaseContent();
      await page.context().unroute(held);
      await setLanguage("en");
    }
    expect(opened.problems.pageErrors).toEqual([]);
  });
});
