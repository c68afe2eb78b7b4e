#!/usr/bin/env node
// First paint of the interface in headless Chromium (Debian's, driven by the
// interface's playwright-core), against a blank page from a bare loopback
// server and the time the browser spends compiling the page's scripts.
//
//   node bench/first_paint.mjs [--rounds N] [--program PATH]...
//
// Each --program (default build/ostrel) is started headless in a temporary
// home; with several, their rounds are interleaved (A B A B ...). A round opens
// a fresh browser: the blank page, then the interface twice in one profile
// (the first load with an empty cache, the second as a reload finds it).
// Printed per program: medians over the rounds of the first paint (ms from the
// navigation start), the scripts' compile time before first paint (from the
// browser's trace), the bytes the loads transferred (all of them, and the
// JavaScript before first paint), and where the traced load's main thread spent
// the time before first paint (compile, evaluation, gc, style, layout, paint).
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startCore } from "./ui_core.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");

function parseArguments(argv) {
  const options = { rounds: 5, programs: [] };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
    else if (argv[i] === "--program") options.programs.push(path.resolve(argv[++i]));
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (options.programs.length === 0) options.programs.push(path.join(root, "build", "ostrel"));
  return options;
}

// The blank page: one line of text, so that there is something to paint.
async function startBlankServer() {
  const server = createServer((request, response) => {
    response.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
    response.end("<!doctype html><html><head><title>blank</title></head><body><p>.</p></body></html>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, stop: () => new Promise((r) => server.close(r)) };
}

function firstPaint(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const found = () => performance.getEntriesByName("first-paint")[0];
        if (found()) return resolve(found().startTime);
        new PerformanceObserver(() => found() && resolve(found().startTime)).observe({ type: "paint", buffered: true });
      }),
  );
}

// Bytes on the wire of the document and everything it loaded so far (what a
// cached file did not cost is 0), and of the scripts fetched before `before` ms.
function transferred(page, before) {
  return page.evaluate((limit) => {
    const [navigation] = performance.getEntriesByType("navigation");
    const resources = performance.getEntriesByType("resource");
    const total = resources.reduce((sum, r) => sum + r.transferSize, navigation ? navigation.transferSize : 0);
    const scripts = resources
      .filter((r) => r.initiatorType === "script" || r.name.endsWith(".js"))
      .filter((r) => r.responseEnd <= limit)
      .reduce((sum, r) => sum + r.encodedBodySize, 0);
    return { total, scripts };
  }, before);
}

// Compile and parse of the page's scripts on every thread of the renderer, in
// ms, from a trace of the load, counting only what ended before first paint.
function compileMs(trace, paintedAtUs) {
  const names = new Set(["v8.compile", "v8.compileModule", "v8.parseOnBackground", "v8.compileLazy", "V8.CompileCode"]);
  let total = 0;
  for (const event of JSON.parse(trace.toString()).traceEvents) {
    if (event.ph !== "X" || !names.has(event.name)) continue;
    if (paintedAtUs !== null && event.ts + event.dur > paintedAtUs) continue;
    total += event.dur / 1000;
  }
  return total;
}

// Where the renderer's main thread spent the time from the navigation start to
// first paint, in ms: each traced slice's own time (less its children's) goes
// to the kind of its nearest slice of a known kind; "other" is time in tasks
// outside any of them (the scheduler's tasks, the loader, idle is not counted).
const SLICE_KINDS = {
  compile: ["v8.compile", "v8.compileModule", "V8.CompileCode", "v8.compileLazy", "V8.ParseProgram", "V8.ParseFunction", "V8.CompileLazy", "v8.produceModuleCache"],
  evaluation: ["v8.evaluateModule", "EvaluateScript", "FunctionCall", "v8.run", "V8.Execute", "TimerFire", "EventDispatch", "v8.callFunction", "RunMicrotasks"],
  gc: ["MinorGC", "MajorGC", "V8.GCScavenger", "V8.GCIncrementalMarking", "V8.GCFinalizeMC", "BlinkGC.AtomicPhase"],
  style: ["UpdateLayoutTree", "RecalculateStyles", "ParseAuthorStyleSheet"],
  layout: ["Layout", "UpdateLayerTree", "PrePaint", "Layerize"],
  paint: ["Paint", "PaintImage", "CompositeLayers", "Commit"],
  // Source positions V8 collects for the trace's stacks: a cost of tracing itself.
  tracing: ["V8.CollectSourcePositions"],
};
const KIND_OF = new Map(Object.entries(SLICE_KINDS).flatMap(([kind, names]) => names.map((name) => [name, kind])));

function mainThreadSplit(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const paint = events.find((e) => e.name === "firstPaint");
  if (!paint) return null;
  const thread = (e) => `${e.pid}:${e.tid}`;
  const starts = events.filter((e) => e.name === "navigationStart" && thread(e) === thread(paint) && e.ts <= paint.ts);
  if (starts.length === 0) return null;
  const start = Math.max(...starts.map((e) => e.ts));
  const slices = events
    .filter((e) => e.ph === "X" && e.dur && thread(e) === thread(paint) && e.ts >= start && e.ts < paint.ts)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const split = Object.fromEntries([...Object.keys(SLICE_KINDS), "other"].map((kind) => [kind, 0]));
  const stack = [];
  const nodes = [];
  for (const slice of slices) {
    const end = Math.min(slice.ts + slice.dur, paint.ts);
    while (stack.length > 0 && stack.at(-1).end <= slice.ts) stack.pop();
    const parent = stack.at(-1);
    const node = { end, kind: KIND_OF.get(slice.name) ?? parent?.kind ?? "other", own: end - slice.ts };
    if (parent) parent.own -= node.own;
    stack.push(node);
    nodes.push(node);
  }
  for (const node of nodes) split[node.kind] += Math.max(0, node.own) / 1000;
  return split;
}

function paintTimestampUs(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const paint = events.find((e) => e.name === "firstPaint");
  return paint ? paint.ts : null;
}

async function measureRound(browser, blankUrl, pageUrl) {
  const blankContext = await browser.newContext();
  const blankPage = await blankContext.newPage();
  await blankPage.goto(blankUrl);
  const blank = await firstPaint(blankPage);
  await blankContext.close();

  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(pageUrl);
  const cold = await firstPaint(page);
  const coldBytes = await transferred(page, cold);
  // The second load, in the same profile: a new tab opening the page again.
  const again = await context.newPage();
  await again.goto(pageUrl);
  const warm = await firstPaint(again);
  const warmBytes = await transferred(again, warm);
  await context.close();

  // A traced load of its own (tracing slows the page down) for the compile time.
  const tracedContext = await browser.newContext();
  const traced = await tracedContext.newPage();
  await browser.startTracing(traced, { categories: ["devtools.timeline", "v8", "disabled-by-default-v8.compile", "blink.user_timing"] });
  await traced.goto(pageUrl);
  await firstPaint(traced);
  const trace = await browser.stopTracing();
  await tracedContext.close();
  const compile = compileMs(trace, paintTimestampUs(trace));
  const split = mainThreadSplit(trace);
  return { blank, cold, compile, split, warm, coldBytes: coldBytes.total, coldScripts: coldBytes.scripts, warmBytes: warmBytes.total };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const blankServer = await startBlankServer();
  const results = options.programs.map(() => []);
  console.log(`load average before: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
  for (let round = 0; round < options.rounds; ++round) {
    for (const [index, program] of options.programs.entries()) {
      const core = await startCore(program);
      const browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
      });
      try {
        results[index].push(await measureRound(browser, blankServer.url, core.url));
      } finally {
        await browser.close();
        await core.stop();
      }
    }
  }
  await blankServer.stop();
  console.log(`load average after: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
  for (const [index, program] of options.programs.entries()) {
    const rounds = results[index];
    const m = (key) => median(rounds.map((r) => r[key]));
    console.log(
      `${program}: first paint ${m("cold").toFixed(1)} ms (reload ${m("warm").toFixed(1)} ms), ` +
        `blank page ${m("blank").toFixed(1)} ms, script compile before paint ${m("compile").toFixed(1)} ms, ` +
        `transferred ${(m("coldBytes") / 1024).toFixed(1)} KB (JavaScript before paint ${(m("coldScripts") / 1024).toFixed(1)} KB), ` +
        `reload ${(m("warmBytes") / 1024).toFixed(1)} KB; rounds: ${rounds.map((r) => r.cold.toFixed(0)).join(" ")}`,
    );
    const splits = rounds.map((r) => r.split).filter(Boolean);
    if (splits.length > 0) {
      const kinds = Object.keys(splits[0]);
      console.log(
        `  traced load, main thread before first paint (ms, median): ` +
          kinds.map((kind) => `${kind} ${median(splits.map((split) => split[kind])).toFixed(1)}`).join(", "),
      );
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
