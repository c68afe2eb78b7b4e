// The Word, PowerPoint and spreadsheet viewers of the preview page against
// the real core: a Word document's two pages and its fit while the window
// changes size, a two-slide presentation's navigation, a workbook's tabs and
// its clipped merge read by the core sheet by sheet with no serious
// accessibility finding, a formula drawn as the core gives it, and a sheet
// read that runs out of time.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { describeProblems, launchBrowser, openPage, type OpenedPage, type OpenPageOptions } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { docxWithPageBreak, pptxWithSlides, xlsxWorkbook } from "./support/officeFixtures";
import { previewWindowAddress } from "./support/previewWindows";
import { Teardown } from "./support/teardown";
import { seriousFindings } from "./support/axe";

const slow = { timeout: 60_000 };
const noProblems = { consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] };

describe("the Office viewers of the preview page", () => {
  const teardown = new Teardown();
  let scratch: string;
  let core: Core;
  let browser: Browser;
  let main: OpenedPage;
  let windowRecord: string;

  beforeAll(async () => {
    scratch = mkdtempSync(path.join(tmpdir(), "ostrel-office-e2e-"));
    windowRecord = path.join(scratch, "windows.jsonl");
    core = teardown.add(await startCore({ env: { OSTREL_TEST_WINDOW_RECORD_FILE: windowRecord } }));
    browser = teardown.add(await launchBrowser());
    main = teardown.add(await openPage(browser, core));
  }, 180_000);
  afterAll(async () => {
    await teardown.run();
    rmSync(scratch, { recursive: true, force: true });
  });

  async function preview(name: string, bytes: Buffer, options: OpenPageOptions = {}) {
    const folder = path.join(core.home, "outputs");
    mkdirSync(folder, { recursive: true });
    const file = path.join(folder, name);
    writeFileSync(file, bytes);
    const answer = await main.bridgeCall("open_document_preview", { path: realpathSync(file) });
    expect(answer.error).toBeUndefined();
    const { documentId } = answer.value as { documentId: string };
    const opened = teardown.add(await openPage(browser, core, undefined, { ...options, address: previewWindowAddress(windowRecord, documentId) }));
    return { documentId, opened };
  }

  it("shows a Word document's two pages and keeps its fit within bounds as the window changes", async () => {
    const { opened } = await preview("letter.docx", await docxWithPageBreak("First page words", "Second page words"));
    const { page } = opened;
    await page.getByText("Second page words").waitFor();
    expect(await page.locator("section.ostrel-docx").count()).toBe(2);
    const scales: number[] = [];
    for (const width of [1400, 500, 900]) {
      await page.setViewportSize({ width, height: 700 });
      const scale = () => page.locator(".document-preview-docx-box").getAttribute("data-scale").then(Number);
      const before = scales.at(-1);
      await expect.poll(async () => (await scale()) !== before, slow).toBe(true);
      scales.push(await scale());
    }
    for (const scale of scales) expect(scale >= 0.5 && scale <= 1.35, String(scales)).toBe(true);
    expect(scales[1]).toBeLessThan(scales[2]);
    expect(scales[2]).toBeLessThan(scales[0]);
    expect(opened.problems, describeProblems(opened.problems)).toEqual(noProblems);
  }, 120_000);

  it("steps through a two-slide presentation", async () => {
    const { opened } = await preview("deck.pptx", await pptxWithSlides(["Opening slide", "Closing slide"]));
    const { page } = opened;
    const counter = page.locator(".document-preview-slide-counter");
    await expect.poll(() => counter.textContent(), slow).toBe("1 / 2");
    expect(await page.getByRole("button", { name: "Previous slide" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Next slide" }).click();
    await expect.poll(() => counter.textContent(), slow).toBe("2 / 2");
    expect(await page.getByRole("button", { name: "Next slide" }).isDisabled()).toBe(true);
    await page.getByText("Closing slide").waitFor();
    expect(opened.problems.pageErrors, describeProblems(opened.problems)).toEqual([]);
  }, 120_000);

  it("shows a workbook's tabs and asks the core for each sheet once", async () => {
    const book = await xlsxWorkbook([
      { name: "Wide", cells: [["A1", "corner"], ["ZZ20000", "far"], ["B2", "merged"]], merges: ["B2:D5", "Y9999:AB10005"] },
      { name: "Notes", cells: [["A1", "second sheet"], ["A2", "Total"]], formulas: [["B2", "SUM(B3:B5)"]] },
    ]);
    const { opened } = await preview("book.xlsx", book);
    const { page } = opened;
    await page.getByRole("tab", { name: "Notes" }).waitFor();
    expect(await page.getByRole("tab").allTextContents()).toEqual(["Wide", "Notes"]);
    const sheetCalls = () => opened.pageCalls.filter((call) => call.command === "get_document_preview_sheet");
    await expect.poll(() => sheetCalls()[0]?.answer?.ok, slow).toBe(true);
    const first = sheetCalls()[0].answer!.value as { sheet: { merges: string[]; rows: { len: number }; cols: { len: number } } };
    expect(first.sheet.merges).toEqual(["B2:D5", "Y9999:AB10000"]);
    expect([first.sheet.rows.len, first.sheet.cols.len]).toEqual([10000, 200]);
    // What the grid draws from here on.
    await page.evaluate(() => {
      const drawn: string[] = ((window as unknown as { drawnTexts: string[] }).drawnTexts = []);
      const fillText = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (text: string, ...rest: [number, number]) {
        drawn.push(String(text));
        return fillText.call(this, text, ...rest);
      };
    });
    await page.getByRole("tab", { name: "Notes" }).click();
    await expect.poll(() => sheetCalls().length, slow).toBe(2);
    expect(sheetCalls()[1].args).toMatchObject({ sheet: 1 });
    // A formula the file holds no value for shows as the formula.
    await expect.poll(() => sheetCalls()[1]?.answer?.ok, slow).toBe(true);
    const notes = sheetCalls()[1].answer!.value as { sheet: { rows: Record<string, { cells: Record<string, { text: string }> }> } };
    expect(notes.sheet.rows["1"].cells).toEqual({ "0": { text: "Total" }, "1": { text: "=SUM(B3:B5)" } });
    // The grid draws that text as it is: it computes no formula of its own.
    const drawn = () => page.evaluate(() => (window as unknown as { drawnTexts: string[] }).drawnTexts);
    await expect.poll(async () => (await drawn()).includes("=SUM(B3:B5)"), slow).toBe(true);
    expect(await drawn()).toContain("Total");
    await page.getByRole("tab", { name: "Wide" }).click();
    await page.getByRole("tab", { name: "Notes" }).click();
    expect(sheetCalls().length).toBe(2);
    expect(await page.locator(".document-preview-sheet canvas").count()).toBeGreaterThan(0);
    // The grid's own fields (the one that takes the selected cell's keys, the cell editor) are named.
    expect(await seriousFindings(page)).toEqual([]);
    expect(opened.problems, describeProblems(opened.problems)).toEqual(noProblems);
  }, 120_000);

  it("says so when the sheet does not arrive in time", async () => {
    const book = await xlsxWorkbook([{ name: "Slow", cells: [["A1", "x"], ["ZZ20000", "y"]] }]);
    // The sheet's answer is held back from the page; the page's clock then passes the limit.
    const { opened } = await preview("slow.xlsx", book, {
      installClock: true,
      rewriteAnswer: (command, frame) => (command === "get_document_preview_sheet" ? { ...frame, id: -1 } : frame),
    });
    const { page } = opened;
    await expect.poll(() => opened.pageCalls.some((call) => call.command === "get_document_preview_sheet"), slow).toBe(true);
    await page.clock.fastForward(30_000);
    await page.getByText("Spreadsheet preview failed: Timed out while reading spreadsheet").waitFor();
  }, 120_000);

  it("ships no workbook parser in the page", () => {
    const assets = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "dist", "assets");
    const chunks = readdirSync(assets).filter((name) => name.endsWith(".js"));
    expect(chunks.some((name) => /^xlsx[-.]/i.test(name))).toBe(false);
    for (const name of chunks) expect(readFileSync(path.join(assets, name), "utf8")).not.toContain("SheetJS");
  });
});
