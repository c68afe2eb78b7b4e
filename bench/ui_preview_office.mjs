#!/usr/bin/env node
// The Word, PowerPoint and spreadsheet viewers of the built document preview
// page, in headless Chromium (Debian's, driven by the interface's
// playwright-core), each file opened in a fresh browser: the time from the
// navigation start to the document drawn (Word: its pages laid out and
// fitted; PowerPoint: the first slide's text; spreadsheet: the sheet loaded
// into the grid and its tabs shown). Files: a two-page Word document, a
// two-slide deck, a small workbook holding values, and the same size of
// workbook whose formulas hold no value, as openpyxl writes them (a growth
// column, each row referring twice to the row above). Rounds interleave the
// files; printed are the medians, each workbook's ratio to the mean of Word
// and PowerPoint (goal: at most 1.5), and the machine's load average.
//
//   node bench/ui_preview_office.mjs [--rounds N] [--rows N] [--program PATH]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openPreview, startCore, withPage } from "./ui_core.mjs";
import { importUiFile, numberOption } from "./ui_module_bench.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const VIEWPORT = { width: 960, height: 600 };
const rounds = numberOption("rounds", 5);
const rows = numberOption("rows", 25);
const programAt = process.argv.indexOf("--program");
const program = programAt >= 0 ? path.resolve(process.argv[programAt + 1]) : path.join(root, "build", "ostrel");

const { docxWithPageBreak, pptxWithSlides, xlsxWorkbook } = await importUiFile("e2e/support/officeFixtures.ts");

// Rows 2 .. rows+1: a month and a balance; the first balance a value, the others "B(n-1)+B(n-1)*0.05".
function growthSheet(withFormulas) {
  const cells = [["A1", "month"], ["B1", "balance"]];
  const formulas = [];
  for (let row = 2; row <= rows + 1; ++row) {
    cells.push([`A${row}`, String(row - 1)]);
    if (row === 2 || !withFormulas) cells.push([`B${row}`, String(Math.round(1000 * 1.05 ** (row - 2)))]);
    else formulas.push([`B${row}`, `B${row - 1}+B${row - 1}*0.05`]);
  }
  return { name: "Plan", cells, formulas };
}

const documents = [
  { kind: "word", file: "letter.docx", bytes: await docxWithPageBreak("First page words", "Second page words"),
    drawn: (page) => page.waitForSelector(".document-preview-docx-box[data-scale] section.ostrel-docx", { state: "attached" }) },
  { kind: "powerpoint", file: "deck.pptx", bytes: await pptxWithSlides(["Opening slide", "Closing slide"]),
    drawn: (page) => page.getByText("Opening slide").waitFor() },
  { kind: "workbook with values", file: "values.xlsx", bytes: await xlsxWorkbook([growthSheet(false)]),
    drawn: (page) => page.waitForSelector(".document-preview-sheet-tabs", { state: "attached" }) },
  { kind: "workbook, formulas without values", file: "formulas.xlsx", bytes: await xlsxWorkbook([growthSheet(true)]),
    drawn: (page) => page.waitForSelector(".document-preview-sheet-tabs", { state: "attached" }) },
];

async function timeOpening(core, record, file, drawn) {
  return withPage(VIEWPORT, async (page) => {
    await openPreview(page, core, record, file);
    await drawn(page);
    // The frame that shows it.
    return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const scratch = mkdtempSync(path.join(tmpdir(), "ostrel-office-preview-bench-"));
const record = path.join(scratch, "windows.jsonl");
const core = await startCore(program, { OSTREL_TEST_WINDOW_RECORD_FILE: record });
const times = new Map(documents.map((d) => [d.kind, []]));
try {
  for (const d of documents) writeFileSync(path.join(scratch, d.file), d.bytes);
  for (let round = 0; round < rounds; ++round) {
    for (const d of documents) times.get(d.kind).push(await timeOpening(core, record, path.join(scratch, d.file), d.drawn));
  }
} finally {
  await core.stop();
  rmSync(scratch, { recursive: true, force: true });
}
const medians = new Map([...times].map(([kind, values]) => [kind, median(values)]));
const others = (medians.get("word") + medians.get("powerpoint")) / 2;
console.log(`ui_preview_office: viewport ${VIEWPORT.width}x${VIEWPORT.height}, ${rows} workbook rows, ${rounds} rounds, load ${loadavg().map((v) => v.toFixed(1)).join(" ")}`);
for (const [kind, values] of times) {
  const ratio = kind.startsWith("workbook") ? `  ratio ${(medians.get(kind) / others).toFixed(2)} (goal at most 1.5)` : "";
  console.log(`  ${kind.padEnd(34)} ${medians.get(kind).toFixed(0).padStart(6)} ms (rounds: ${values.map((v) => v.toFixed(0)).join(" ")})${ratio}`);
}
