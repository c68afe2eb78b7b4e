// The document preview page against the real core: a Markdown report opened
// with `open_document_preview` (its header, its body without front matter,
// its file saved by the browser rather than handed to the core's opener, a refresh of the changed file and one for
// another document), what it says while it loads in each language, an HTML page whose script never runs, a three-page PDF,
// the preview window's command list, and the user guide fetched from a
// loopback HTTPS double as the region's download host.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:https";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { describeProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { pdfWithPages } from "./support/pdfFixture.mjs";
import { previewWindowAddress, recordedWindows } from "./support/previewWindows";
import { seedSession } from "./support/seed";
import { recordingOpener, type RecordingOpener } from "./support/opener";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const GUIDE_PATH = "/readme/guides/ostrel_desktop_user_guide_en.md";
const GUIDE_TEXT = "# Welcome to the guide\n\nStart a conversation from the composer.\n";

/** A certificate for the guide's host, made for this run. */
function guideIdentity(folder: string): { key: string; cert: string } {
  const key = path.join(folder, "guide.key");
  const cert = path.join(folder, "guide.crt");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
    "-subj", "/CN=guide.preview.localhost", "-addext", "subjectAltName=DNS:guide.preview.localhost"], { stdio: "ignore" });
  return { key, cert };
}

describe("the document preview page", () => {
  const teardown = new Teardown();
  let scratch: string;
  let core: Core;
  let browser: Browser;
  let main: OpenedPage;
  let guide: Server;
  let windowRecord: string;
  let opener: RecordingOpener;

  beforeAll(async () => {
    scratch = mkdtempSync(path.join(tmpdir(), "ostrel-preview-e2e-"));
    windowRecord = path.join(scratch, "windows.jsonl");
    opener = teardown.add(recordingOpener());
    const identity = guideIdentity(scratch);
    guide = createServer({ key: readFileSync(identity.key), cert: readFileSync(identity.cert) }, (request, response) => {
      if (request.url === GUIDE_PATH) {
        response.writeHead(200, { "Content-Type": "text/markdown; charset=utf-8" });
        response.end(GUIDE_TEXT);
      } else {
        response.writeHead(404);
        response.end();
      }
    });
    await new Promise<void>((resolve) => guide.listen(0, "127.0.0.1", resolve));
    const guidePort = (guide.address() as AddressInfo).port;
    core = teardown.add(
      await startCore({
        env: {
          OSTREL_TEST_WINDOW_RECORD_FILE: windowRecord,
          ...opener.env,
          OSTREL_REMOTE_PREVIEW_DOMAINS: "preview.localhost",
          OSTREL_TEST_CA_FILE: identity.cert,
          OSTREL_REGION_US_DOWNLOAD_DOMAIN: `https://guide.preview.localhost:${guidePort}`,
        },
      }),
    );
    browser = teardown.add(await launchBrowser());
    main = teardown.add(await openPage(browser, core));
  }, 180_000);
  afterAll(async () => {
    guide.closeAllConnections();
    guide.close();
    await teardown.run();
    rmSync(scratch, { recursive: true, force: true });
  });

  function documentFile(name: string, content: string | Buffer): string {
    const folder = path.join(core.home, "outputs");
    mkdirSync(folder, { recursive: true });
    const file = path.join(folder, name);
    writeFileSync(file, content);
    return realpathSync(file);
  }

  async function openPreview(file: string, sessionId?: string): Promise<{ documentId: string; page: OpenedPage }> {
    const answer = await main.bridgeCall("open_document_preview", { path: file, ...(sessionId ? { sessionId } : {}) });
    expect(answer.error).toBeUndefined();
    const opened = answer.value as { kind: string; documentId: string; previewKind: string };
    expect(opened.kind).toBe("preview_window");
    const page = teardown.add(await openPage(browser, core, undefined, { address: previewWindowAddress(windowRecord, opened.documentId) }));
    return { documentId: opened.documentId, page };
  }

  const descriptorCalls = (opened: OpenedPage) => opened.pageCalls.filter((call) => call.command === "get_document_preview_descriptor").length;

  it("shows a report without its front matter, saves its file in the browser and follows refreshes of its own id only", async () => {
    await seedSession(main, { id: "session-report", title: "Report", messages: [{ role: "user", content: "Write the report" }] });
    const text = "---\ntitle: Quarterly\n---\n# Quarterly report\n\nRevenue grew.\n";
    const file = documentFile("report.md", text);
    const { documentId, page: opened } = await openPreview(file, "session-report");
    const { page } = opened;
    await page.locator(".document-preview-markdown-body h1").getByText("Quarterly report").waitFor();
    expect(await page.locator(".document-preview-meta").textContent()).toBe(`MD | ${Buffer.byteLength(text)} B`);
    expect(await page.locator(".document-preview-name").textContent()).toBe("report.md");
    expect(await page.title()).toBe("report.md");
    expect(await page.locator(".document-preview-viewer").textContent()).not.toContain("title: Quarterly");

    // The page runs in a browser: the file itself is saved there, nothing starts on the core's desktop.
    const download = page.waitForEvent("download", slow);
    await page.getByRole("button", { name: "Download" }).click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe("report.md");
    expect(readFileSync(await saved.path(), "utf8")).toBe(text);
    expect(opener.opened()).toEqual([]);

    writeFileSync(file, "# Second edition\n\nThe numbers were revised upwards.\n");
    const emitted = await main.bridgeCall("plugin:event|emit", { event: "document-preview-refresh", payload: "another-document" });
    expect(emitted.ok).toBe(true);
    // Opening the file again takes its new size and time and emits the refresh with its id.
    const again = await main.bridgeCall("open_document_preview", { path: file, sessionId: "session-report" });
    expect((again.value as { documentId: string }).documentId).toBe(documentId);
    await page.locator(".document-preview-markdown-body h1").getByText("Second edition").waitFor();
    // The first event named another document: one load at the start, one for this document's event.
    expect(descriptorCalls(opened)).toBe(2);
    expect(opened.problems, describeProblems(opened.problems)).toEqual({ consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] });
  }, 120_000);

  // Each step is held until the page has said what it waits for: the descriptor's answer (dropped, and
  // asked again on a refresh), then the document's content.
  it.each([
    ["en", null, "Loading preview...", "Loading Markdown...", "Download"],
    ["zh", "zh", "正在加载预览...", "正在加载 Markdown...", "下载"],
    ["ja", "ja", "プレビューを読み込んでいます...", "Markdown を読み込んでいます...", "ダウンロード"],
  ])("says what it is loading in the page's language (%s)", async (name, language, loadingPage, loadingMarkdown, download) => {
    const file = documentFile(`loading-${name}.md`, "# Held report\n");
    const answer = await main.bridgeCall("open_document_preview", { path: file });
    const { documentId } = answer.value as { documentId: string };
    const address = new URL(previewWindowAddress(windowRecord, documentId));
    // Without a language of its own the page takes the browser's, English here.
    if (language) address.searchParams.set("uiLanguage", language);
    let descriptors = 0;
    let releaseContent = () => {};
    const contentHeld = new Promise<void>((resolve) => (releaseContent = resolve));
    const opened = teardown.add(await openPage(browser, core, undefined, {
      address: address.href,
      rewriteAnswer: (command, frame) => (command === "get_document_preview_descriptor" && ++descriptors === 1 ? { ...frame, id: -1 } : frame),
      beforeOpen: (page) => page.route(/\/scheme\/document-preview\//, async (route) => {
        await contentHeld;
        await route.continue();
      }),
    }));
    const { page } = opened;
    await page.locator(".document-preview-status").getByText(loadingPage, { exact: true }).waitFor(slow);
    // The dropped answer came over the page's socket, which then takes the core's events too.
    await expect.poll(() => descriptors, slow).toBe(1);
    const refreshed = await main.bridgeCall("plugin:event|emit", { event: "document-preview-refresh", payload: documentId });
    expect(refreshed.ok).toBe(true);
    await page.locator(".document-preview-status").getByText(loadingMarkdown, { exact: true }).waitFor(slow);
    expect(await page.locator(".document-preview-source").textContent()).toBe(download);
    releaseContent();
    await page.locator(".document-preview-markdown-body h1").getByText("Held report").waitFor(slow);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(language ?? "en");
    expect(opened.problems, describeProblems(opened.problems)).toEqual({ consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] });
  }, 120_000);

  it("answers only the preview commands to a preview window, and every command to the main window", async () => {
    const file = documentFile("notes.md", "# Notes\n");
    const { page: opened } = await openPreview(file);
    for (const command of ["start_chat", "read_file_content"]) {
      expect(await opened.bridgeCall(command, { path: file })).toEqual({ ok: false, error: `Command ${command} not allowed by ACL` });
    }
    const fromMain = await main.bridgeCall("read_file_content", { path: file });
    expect(fromMain.error).toBeUndefined();
    expect(fromMain.ok).toBe(true);
  }, 120_000);

  it("is served as a page of its own, and without a preview request calls nothing", async () => {
    const served = await fetch(`http://127.0.0.1:${core.port}/document-preview`);
    expect(served.status).toBe(200);
    expect(await served.text()).toContain("<title>Document preview</title>");
    for (const query of ["?view=other&documentId=abc", "?documentId=%20"]) {
      const address = `http://127.0.0.1:${core.port}/document-preview.html${query}#token=${core.token}&label=document-preview-none`;
      const opened = teardown.add(await openPage(browser, core, undefined, { address }));
      await opened.page.getByText("Missing document preview id").waitFor();
      expect(opened.pageCalls).toEqual([]);
      await opened.close();
    }
  }, 120_000);

  it("shows an HTML page without running its script", async () => {
    const file = documentFile(
      "page.html",
      "<html><head><title>Fixture</title></head><body><p>Visible HTML text</p>" +
        "<script>document.body.setAttribute('data-marker', 'ran'); document.body.insertAdjacentHTML('beforeend', '<p id=ran>ran</p>');</script></body></html>",
    );
    const { page: opened } = await openPreview(file);
    const frame = opened.page.frameLocator("iframe.document-preview-html-frame");
    await frame.getByText("Visible HTML text").waitFor();
    expect(await opened.page.locator("iframe.document-preview-html-frame").getAttribute("sandbox")).toBe("");
    expect(await frame.locator("#ran").count()).toBe(0);
    expect(await frame.locator("body[data-marker]").count()).toBe(0);
    // The browser reports the script it refused to run; nothing else may fail.
    const errors = opened.problems.consoleErrors.filter((text) => !/sandboxed and the 'allow-scripts' permission is not set/.test(text));
    expect(errors).toEqual([]);
    expect(opened.problems.pageErrors).toEqual([]);
  }, 120_000);

  it("draws each page of a PDF on a canvas of its own", async () => {
    const file = documentFile("three.pdf", pdfWithPages(3));
    const { page: opened } = await openPreview(file);
    await opened.page.locator('.document-preview-pdf-pages[data-rendered-pages="3"]').waitFor({ state: "attached" });
    expect(await opened.page.locator("canvas.document-preview-pdf-page").count()).toBe(3);
    expect(await opened.page.locator(".document-preview-meta").textContent()).toMatch(/^PDF \| [\d.]+ (B|KB)$/);
    expect(opened.problems, describeProblems(opened.problems)).toEqual({ consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] });
  }, 120_000);

  it("opens the user guide from the download host in a browser tab, and says so when the host is gone", async () => {
    // The main page runs in a browser: the core builds no window, the page opens a tab of its own.
    const guideButton = main.page.getByRole("button", { name: "User guide" });
    await guideButton.waitFor();
    const before = recordedWindows(windowRecord).length;
    const tabOpened = main.page.waitForEvent("popup", slow);
    await guideButton.click();
    const tab = await tabOpened;
    await tab.waitForURL(/\/document-preview\.html\?documentId=/, slow);
    await tab.locator(".document-preview-markdown-body h1").getByText("Welcome to the guide").waitFor(slow);
    expect(await tab.title()).toBe("Ostrel Desktop User Guide.md");
    expect(await tab.locator(".document-preview-source").count()).toBe(0);
    expect(recordedWindows(windowRecord).length).toBe(before);
    await tab.close();

    guide.closeAllConnections();
    await new Promise<void>((resolve) => guide.close(() => resolve()));
    const pages = main.page.context().pages().length;
    await guideButton.click();
    await main.page.getByRole("alert").getByText("Failed to open the user guide. Please try again later.").waitFor();
    // The tab opened for it is closed again.
    await expect.poll(() => main.page.context().pages().length, slow).toBe(pages);
    // A click elsewhere leaves the notice up.
    await main.page.mouse.click(400, 300);
    expect(await main.page.getByText("Failed to open the user guide. Please try again later.").count()).toBe(1);
  }, 120_000);
});
