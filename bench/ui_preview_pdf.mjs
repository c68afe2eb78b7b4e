#!/usr/bin/env node
// A 100-page PDF in the built document preview page, in headless Chromium
// (Debian's, driven by the interface's playwright-core): the time from the
// navigation start to the last page drawn, against its floor in the same run,
// the same pdf.js (its module and the built worker) drawing the same pages at
// the same scale onto canvases, one after another, in a bare page from a
// loopback server. Rounds interleave the two (preview, floor, preview, ...) in
// a fresh browser each; printed are the medians and their ratio (goal: at most
// 1.3), with the machine's load average.
//
//   node bench/ui_preview_pdf.mjs [--rounds N] [--pages N] [--program PATH]
import { readdirSync, readFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { pdfWithPages } from "../ui/e2e/support/pdfFixture.mjs";
import { openPreview, startCore, withPage } from "./ui_core.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const uiRequire = createRequire(path.join(root, "ui", "package.json"));
const VIEWPORT = { width: 960, height: 600 };

function parseArguments(argv) {
  const options = { rounds: 5, pages: 100, program: path.join(root, "build", "ostrel") };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
    else if (argv[i] === "--pages") options.pages = Number(argv[++i]);
    else if (argv[i] === "--program") options.program = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

// The floor's page: pdf.js with the preview's options, each page drawn at the
// preview's fit scale on a canvas of its own at the device pixel ratio.
const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title>
<style>body{margin:0}#pages{display:flex;flex-direction:column;align-items:center;gap:16px;padding:16px 0}</style></head>
<body><div id="pages"></div><script type="module">
import { getDocument, GlobalWorkerOptions } from "/pdf.mjs";
GlobalWorkerOptions.workerSrc = "/worker.mjs";
const bytes = new Uint8Array(await (await fetch("/doc.pdf")).arrayBuffer());
const pdf = await getDocument({ data: bytes, isEvalSupported: false, useWasm: false }).promise;
const first = await pdf.getPage(1);
const scale = Math.min(3, Math.max(0.5, Math.max(1, document.documentElement.clientWidth - 16) / first.getViewport({ scale: 1 }).width));
const ratio = window.devicePixelRatio || 1;
const host = document.getElementById("pages");
for (let n = 1; n <= pdf.numPages; n += 1) {
  const page = await pdf.getPage(n);
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement("canvas");
  const w = Math.ceil(viewport.width), h = Math.ceil(viewport.height);
  canvas.style.width = w + "px"; canvas.style.height = h + "px";
  canvas.width = Math.ceil(w * ratio); canvas.height = Math.ceil(h * ratio);
  host.appendChild(canvas);
  await page.render({ canvas, canvasContext: canvas.getContext("2d"), viewport, transform: [ratio, 0, 0, ratio, 0, 0] }).promise;
}
document.body.dataset.done = String(performance.now());
</script></body></html>`;

async function startFloorServer(pdf) {
  const dist = path.join(root, "ui", "dist", "assets");
  const worker = readdirSync(dist).find((name) => name.startsWith("pdf.worker.min-") && name.endsWith(".mjs"));
  if (!worker) throw new Error("ui/dist has no pdf.js worker: build the interface first");
  const files = {
    "/": ["text/html; charset=utf-8", Buffer.from(BARE_PAGE)],
    "/pdf.mjs": ["text/javascript", readFileSync(uiRequire.resolve("pdfjs-dist/build/pdf.min.mjs"))],
    "/worker.mjs": ["text/javascript", readFileSync(path.join(dist, worker))],
    "/doc.pdf": ["application/pdf", pdf],
  };
  const server = createServer((request, response) => {
    const file = files[new URL(request.url, "http://x").pathname];
    if (!file) return response.writeHead(404).end();
    response.writeHead(200, { "content-type": file[0], "cache-control": "no-store" });
    response.end(file[1]);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, stop: () => new Promise((r) => server.close(r)) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const scratch = mkdtempSync(path.join(tmpdir(), "ostrel-preview-bench-"));
  const pdf = pdfWithPages(options.pages);
  const file = path.join(scratch, "pages.pdf");
  writeFileSync(file, pdf);
  const record = path.join(scratch, "windows.jsonl");
  const core = await startCore(options.program, { OSTREL_TEST_WINDOW_RECORD_FILE: record });
  const floor = await startFloorServer(pdf);
  const preview = [];
  const bare = [];
  try {
    for (let round = 0; round < options.rounds; ++round) {
      preview.push(
        await withPage(VIEWPORT, async (page) => {
          await openPreview(page, core, record, file);
          const selector = `.document-preview-pdf-pages[data-rendered-pages="${options.pages}"]`;
          await page.waitForSelector(selector, { state: "attached" });
          return page.evaluate(() => performance.now());
        }),
      );
      bare.push(
        await withPage(VIEWPORT, async (page) => {
          await page.goto(floor.url);
          await page.waitForSelector("body[data-done]", { state: "attached" });
          return Number(await page.evaluate(() => document.body.dataset.done));
        }),
      );
    }
  } finally {
    await floor.stop();
    await core.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  const ours = median(preview);
  const floorMs = median(bare);
  console.log(`ui_preview_pdf: ${options.pages} pages, ${pdf.length} bytes, viewport ${VIEWPORT.width}x${VIEWPORT.height}, ${options.rounds} rounds, load ${loadavg().map((v) => v.toFixed(1)).join(" ")}`);
  console.log(`  preview page, navigation to last page drawn  ${ours.toFixed(0)} ms (rounds: ${preview.map((v) => v.toFixed(0)).join(" ")})`);
  console.log(`  floor, bare pdf.js page                      ${floorMs.toFixed(0)} ms (rounds: ${bare.map((v) => v.toFixed(0)).join(" ")})`);
  console.log(`  ratio ${(ours / floorMs).toFixed(2)} (goal at most 1.3)`);
}

await main();
