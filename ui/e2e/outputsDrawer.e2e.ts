// The Outputs drawer against the real core in a fresh home: two stored
// conversations with twelve output files between them, the entry's count,
// groups, the icon of an old-style spreadsheet with no thumbnail call, a still
// HTML thumbnail, opening a Word file in a preview tab of the browser (the
// page runs in one: the core builds no window), a file without a preview
// saved by the browser, and a forced rescan picking up a new file.
import { mkdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import path from "node:path";
import JSZip from "jszip";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { docxWithPageBreak } from "./support/officeFixtures";
import { seedSession } from "./support/seed";
import { Teardown } from "./support/teardown";

const WAIT = { timeout: 60_000 };
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");
const outputsEntry = (page: Page) => page.locator(".workbench-entry").filter({ hasText: "Outputs" });
const panel = (page: Page) => page.locator(".drawer-panel");
const card = (page: Page, name: string) => panel(page).locator('[data-testid="output-card"]').filter({ has: page.getByRole("button", { name, exact: true }) });

async function workspace(opened: OpenedPage, sessionId: string): Promise<string> {
  const answer = await opened.bridgeCall("get_session_workspace_path", { sessionId });
  if (!answer.ok) throw new Error(answer.error);
  const folder = path.join(String(answer.value), "outputs");
  mkdirSync(folder, { recursive: true });
  return folder;
}

describe("the Outputs drawer", () => {
  const teardown = new Teardown();
  let core: Core;
  let opened: OpenedPage;
  let alpha: string;
  let beta: string;

  beforeAll(async () => {
    core = teardown.add(await startCore());
    const browser = teardown.add(await launchBrowser());
    opened = teardown.add(await openPage(browser, core));
    await seedSession(opened, { id: "alpha", title: "Alpha report", messages: [{ role: "user", content: "Write it" }] });
    await seedSession(opened, { id: "beta", title: "Beta study", messages: [{ role: "user", content: "Study it" }] });
    alpha = await workspace(opened, "alpha");
    beta = await workspace(opened, "beta");
    const docx = await JSZip.loadAsync(await docxWithPageBreak("One", "Two"));
    docx.file("docProps/thumbnail.png", PNG);
    writeFileSync(path.join(alpha, "letter.docx"), await docx.generateAsync({ type: "nodebuffer" }));
    writeFileSync(path.join(alpha, "old.xls"), "not really a workbook");
    writeFileSync(path.join(alpha, "chart.png"), PNG);
    writeFileSync(path.join(alpha, "page.html"),
      '<html><head><script>document.title = "ran"</script></head><body><h1>Harbour</h1><img src="fig.png"></body></html>');
    writeFileSync(path.join(alpha, "fig.png"), PNG);
    for (let i = 1; i <= 7; i++) writeFileSync(path.join(beta, `note-${i}.md`), `# Note ${i}\n`);
    // The first listing builds the index; the reloaded page reads its count.
    expect((await opened.bridgeCall("list_session_output_files", { force: true })).ok).toBe(true);
    await opened.page.reload();
  }, 180_000);
  afterAll(() => teardown.run());

  it("counts and groups the outputs, and asks thumbnails only of the files that have one", async () => {
    const { page } = opened;
    await expect.poll(() => outputsEntry(page).textContent(), WAIT).toContain("Total 12 items");
    await outputsEntry(page).click();
    await panel(page).getByText("Total 12 items").waitFor(WAIT);
    const groups = panel(page).locator('[data-testid="output-group"]');
    await expect.poll(() => groups.count(), WAIT).toBe(2);
    expect(await panel(page).locator('[data-session="alpha"]').textContent()).toContain("3/5");
    expect(await panel(page).locator('[data-session="beta"]').textContent()).toContain("3/7");

    await panel(page).locator('[data-session="alpha"]').getByRole("button", { name: "View all (2 more)" }).click();
    await card(page, "old.xls").locator('.output-thumb [data-icon="excel"]').waitFor(WAIT);
    await card(page, "letter.docx").locator("img.office").waitFor(WAIT);
    const thumbnailCalls = () => opened.pageCalls.filter((call) => call.command === "read_session_output_thumbnail_preview");
    expect(thumbnailCalls().map((call) => path.basename(String((call.args as { path: string }).path)))).toEqual(["letter.docx"]);

    const frame = card(page, "page.html").locator("iframe");
    await frame.waitFor(WAIT);
    expect(await frame.getAttribute("sandbox")).toBe("");
    const still = await frame.getAttribute("srcdoc");
    expect(still).not.toContain("<script");
    const folder = `file://${realpathSync(alpha)}/`;
    expect(still).toContain(`<base href="${folder}">`);
    expect(still).toContain("Harbour");
  });

  it("opens a Word output by its absolute path in a browser tab that shows the document", async () => {
    const { page } = opened;
    const tabOpened = page.waitForEvent("popup", WAIT);
    await card(page, "letter.docx").getByRole("button", { name: "letter.docx", exact: true }).click();
    const tab = await tabOpened;
    await expect.poll(() => opened.pageCalls.filter((call) => call.command === "open_document_preview").length, WAIT).toBe(1);
    const call = opened.pageCalls.find((c) => c.command === "open_document_preview")!;
    expect(realpathSync(String((call.args as { path: string }).path))).toBe(realpathSync(path.join(alpha, "letter.docx")));
    expect((call.args as { inBrowser?: boolean }).inBrowser).toBe(true);
    // The tab is the preview page with a window token of its own, cut off from the page that opened it.
    await tab.waitForURL(/\/document-preview\.html\?documentId=/, WAIT);
    expect(tab.url()).toContain("label=document-preview-");
    expect(tab.url()).not.toContain(core.token);
    expect(await tab.evaluate(() => window.opener)).toBeNull();
    await tab.locator(".ostrel-docx-wrapper, .ostrel-docx").first().waitFor(WAIT);
    await tab.getByText("One", { exact: true }).first().waitFor(WAIT);
    await tab.close();
  });

  it("saves a file without a preview in the browser, and opens no tab for it", async () => {
    const { page } = opened;
    const tabs = page.context().pages().length;
    const download = page.waitForEvent("download", WAIT);
    await card(page, "chart.png").getByRole("button", { name: "chart.png", exact: true }).click();
    const saved = await download;
    expect(saved.suggestedFilename()).toBe("chart.png");
    expect(readFileSync(await saved.path())).toEqual(PNG);
    expect(await page.context().pages().length).toBe(tabs);
    expect(await panel(page).getByRole("alert").count()).toBe(0);
  });

  it("picks up a new file on a forced rescan and updates the entry", async () => {
    const { page } = opened;
    writeFileSync(path.join(beta, "summary.pdf"), "%PDF-1.4\n");
    await panel(page).getByRole("button", { name: "Rescan outputs" }).click();
    await panel(page).getByText("Total 13 items").waitFor(WAIT);
    await expect.poll(() => outputsEntry(page).textContent(), WAIT).toContain("Total 13 items");
  });
});
