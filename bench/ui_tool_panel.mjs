#!/usr/bin/env node
// Opening the tool result panel on a large result, in headless Chromium
// (Debian's, driven by the interface's playwright-core) against the built core.
//
//   node bench/ui_tool_panel.mjs [--rows N] [--path-fields N] [--rounds N] [--program PATH]
//
// A stored conversation holds one finished call whose result has N rows
// (default 10,000: about 5 MB of JSON), the first 2,000 of them naming a file
// (--path-fields N), which become follow-up cards. Per round the line of that call is
// clicked and the time runs until the panel's header and its sections are in
// the page and a frame has been painted; the first round includes loading the
// panel's code. The anchor is JSON.parse of the same result's text in the same
// page. Printed: the first opening, the median and worst of the others, the
// anchor's median, and the machine's load average.
import { createRequire } from "node:module";
import { loadavg, cpus } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { bridgeCall, startCore } from "./ui_core.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");

function parseArguments(argv) {
  const options = { rows: 10_000, pathFields: 2_000, rounds: 7, program: path.join(root, "build", "ostrel") };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--rows") options.rows = Number(argv[++i]);
    else if (argv[i] === "--path-fields") options.pathFields = Number(argv[++i]);
    else if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
    else if (argv[i] === "--program") options.program = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

function largeResult(rows, pathFields) {
  const filler = "measured across the three sites with the calibrated probe; ".repeat(7);
  return {
    status: "ok",
    row_count: rows,
    rows: Array.from({ length: rows }, (_, i) => ({
      id: `row-${i}`,
      site: `Site ${i % 37}`,
      reading: Math.round(Math.sin(i) * 1e6) / 1e3,
      passed: i % 3 !== 0,
      note: `${filler}${i}`,
      ...(i < pathFields ? { file_path: `/data/readings/site-${i % 37}/row-${i}.csv` } : {}),
    })),
  };
}

async function seed(page, result) {
  const now = Date.now();
  const session = {
    id: "tool-panel-bench",
    title: "Large tool result",
    createdAt: now,
    updatedAt: now,
    messages: [
      { id: "user-1", role: "user", content: "Load the readings" },
      { id: "assistant-1", role: "assistant", content: "Loaded the readings.", requestId: "req-1", completionStatus: "done" },
    ],
    progressByMessageId: {
      "assistant-1": [
        { type: "tool", toolName: "python", toolCallId: "call-large", status: "completed", step: 1, timestamp: 10,
          args: { code: "load_readings()" }, result },
        { type: "text", text: "Loaded the readings.", step: 2, timestamp: 11 },
      ],
    },
  };
  const answer = await bridgeCall(page, "save_chat_session", { request: { session } });
  if (!answer.ok) throw new Error(`save_chat_session failed: ${answer.error}`);
}

// Clicks the call's line; resolves after the frame that shows the panel's
// header and sections, and its follow-up cards when the result names files.
function timeOpening(page, withCards) {
  return page.evaluate(
    (withCards) =>
      new Promise((resolve) => {
        const line = document.querySelector('[data-tool-call-id="call-large"]');
        const start = performance.now();
        line.click();
        const check = () => {
          const ready =
            document.querySelector(".tool-panel-title") &&
            document.querySelectorAll(".tool-panel-section").length >= 3 &&
            (!withCards || document.querySelector(".tool-panel-followup .output-file-card"));
          if (!ready) return requestAnimationFrame(check);
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        };
        requestAnimationFrame(check);
      }),
    withCards,
  );
}

// The same result's text, parsed in the page: the path fields included.
function parseAnchor(page, text, rounds) {
  return page.evaluate(
    ({ text, rounds }) => {
      const times = [];
      for (let i = 0; i < rounds; ++i) {
        const start = performance.now();
        JSON.parse(text);
        times.push(performance.now() - start);
      }
      return { times, bytes: text.length };
    },
    { text, rounds },
  );
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const loadBefore = loadavg();
  const core = await startCore(options.program);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
  });
  const openings = [];
  let anchor;
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    await page.goto(core.url, { waitUntil: "load" });
    const result = largeResult(options.rows, options.pathFields);
    await seed(page, result);
    await page.reload({ waitUntil: "load" });
    await page.getByRole("button", { name: /^Large tool result/ }).click();
    await page.getByRole("button", { name: /\b1 Tool call(?!s)/ }).click();
    await page.locator('[data-tool-call-id="call-large"]').waitFor();
    for (let round = 0; round < options.rounds; ++round) {
      openings.push(await timeOpening(page, options.pathFields > 0));
      await page.keyboard.press("Escape");
      await page.locator(".tool-panel").waitFor({ state: "detached" });
    }
    anchor = await parseAnchor(page, JSON.stringify(result), options.rounds);
    await context.close();
  } finally {
    await browser.close();
    await core.stop();
  }
  const fmt = (v) => v.toFixed(1);
  const [first, ...warm] = openings;
  console.log(`rows ${options.rows} (${(anchor.bytes / 1e6).toFixed(1)} MB of JSON), ${options.rounds} openings, ${cpus().length} CPUs`);
  console.log(`load average before ${loadBefore.map(fmt).join(" ")}, after ${loadavg().map(fmt).join(" ")}`);
  console.log(`panel shown, first opening (loads its code): ${fmt(first)} ms`);
  if (warm.length) console.log(`panel shown, later openings: median ${fmt(median(warm))} ms, worst ${fmt(Math.max(...warm))} ms (goal <= 150 ms)`);
  console.log(`anchor, JSON.parse of the same result: median ${fmt(median(anchor.times))} ms`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
