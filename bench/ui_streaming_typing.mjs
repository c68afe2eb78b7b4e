#!/usr/bin/env node
// Typing into the composer while a very long answer streams in, in headless
// Chromium (Debian's, driven by the interface's playwright-core) against the
// built core and the model double (build/ostrel_llm_double).
//
//   node bench/ui_streaming_typing.mjs [--kilobytes N] [--keys N] [--rounds N] [--build DIR] [--trace FILE] [--heap]
//
// Per round the double streams an answer of about N KB (default 200: prose
// with links, 50 code blocks and 50 tables) in pieces of about 200 characters,
// 8 ms apart. Once the first piece shows, keys are typed into the composer, one
// after another, for as long as the answer streams; then as many keys again
// after it has ended. A key's latency runs from the moment the browser took
// the key in (the event's time stamp, so time spent waiting behind a long task
// counts) to the first task after the next frame (handlers, render, layout and
// paint). Keys go on without a pause when the stream ends, so that keys land on
// the drawing of the finished answer: "at the finish" are the keys typed from one
// second before the answer stopped streaming (its stop button went) to 40 keys
// after, "after the answer" 40 keys typed once it shows whole. Printed per case: the keys typed, median, 95th percentile and
// the slowest key (goal: the slowest under 50 ms while streaming and at the
// finish), and the machine's load average. With --trace, the first round's streaming and finish are recorded
// as a Chromium performance trace (open it in the browser's Performance panel);
// each key shows in it as a user timing mark "key N ms" at its end. With --heap, each round's streaming and
// finish run under a sampling heap profile that counts collected objects too: the MB the page allocated, and
// the functions that allocated most.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, cpus, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { bridgeCall, quantile, startCore } from "./ui_core.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");
const PLACEHOLDER = "Describe what you'd like to discover";
const PIECE = 200;
const PIECE_DELAY_MS = 8;

function parseArguments(argv) {
  const options = { kilobytes: 200, keys: 400, rounds: 3, build: path.join(root, "build"), trace: null, heap: false };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--kilobytes") options.kilobytes = Number(argv[++i]);
    else if (argv[i] === "--keys") options.keys = Number(argv[++i]);
    else if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
    else if (argv[i] === "--build") options.build = path.resolve(argv[++i]);
    else if (argv[i] === "--trace") options.trace = path.resolve(argv[++i]);
    else if (argv[i] === "--heap") options.heap = true;
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

// About `kilobytes` KB of answer: sections of prose with a link, a table and a code block.
function longAnswer(kilobytes) {
  const sections = [];
  let size = 0;
  for (let n = 1; size < kilobytes * 1000; ++n) {
    const section = [
      `## Finding ${n}`,
      `The measurements of run ${n} agree with the [earlier report](https://example.org/report/${n}) within **2 %**; ` +
        "the outlier of the third step is explained below, with the samples that were weighed again. ".repeat(8),
      "",
      "| Column | Measured mass (g) | Expected mass (g) | Deviation |",
      "|---|---|---|---|",
      ...Array.from({ length: 6 }, (_, i) => `| A${n}-${i} | ${(10 + i).toFixed(2)} | ${(10 + i + 0.05).toFixed(2)} | 0.0${i} |`),
      "",
      "```python",
      ...Array.from({ length: 8 }, (_, i) => `def step_${n}_${i}(values):  # the ${i}th correction of run ${n}, applied to every sample`),
      "    return sum(values) / len(values)",
      "```",
      "",
    ].join("\n");
    sections.push(section);
    size += section.length;
  }
  return sections.join("\n");
}

const pieces = (text) => Array.from({ length: Math.ceil(text.length / PIECE) }, (_, i) => text.slice(i * PIECE, (i + 1) * PIECE));

async function startDouble(program, script) {
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-bench-llm-"));
  const file = path.join(folder, "script.json");
  writeFileSync(file, JSON.stringify(script));
  const child = spawn(program, ["--script", file], { stdio: ["pipe", "pipe", "inherit"] });
  const baseUrl = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`${program} printed no address`)), 30_000);
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const found = /llm double listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`${program} ended early (${code})`)));
  });
  child.stdout.resume();
  return {
    baseUrl,
    async stop() {
      const ended = new Promise((resolve) => child.on("exit", resolve));
      child.kill("SIGTERM");
      await ended;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Installs the key latency probe once per document.
// Also notes when the stop button goes, the answer's end (after the task that drew the end).
function installProbe(page) {
  return page.evaluate(() => {
    window.__keyLatencies = [];
    window.__keyTimes = [];
    window.__streamEndedAt = null;
    document.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() =>
          setTimeout(() => {
            const latency = performance.now() - start;
            window.__keyLatencies.push(latency);
            window.__keyTimes.push(start);
            performance.mark(`key ${latency.toFixed(1)} ms`);
          }, 0),
        );
      },
      true,
    );
    let seen = false;
    new MutationObserver(() => {
      const shown = document.querySelector(".stop-button") !== null;
      if (seen && !shown && window.__streamEndedAt === null) window.__streamEndedAt = performance.now();
      seen ||= shown;
    }).observe(document.body, { childList: true, subtree: true });
  });
}

// Keys typed this long before the answer's end count as typed at its end: they may wait for its drawing.
const FINISH_WINDOW_MS = 1000;

const TEXT = "the quick brown fox jumps over the lazy dog ";

// Types keys while `keepGoing` holds, at most `limit`; the latencies and event times of those keys.
// A sampling heap profile that keeps the samples of objects collected meanwhile: what was allocated.
async function startHeapSampling(page) {
  const session = await page.context().newCDPSession(page);
  await session.send("HeapProfiler.enable");
  await session.send("HeapProfiler.startSampling", {
    samplingInterval: 16384,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  return {
    async stop() {
      const { profile } = await session.send("HeapProfiler.stopSampling");
      await session.detach();
      const byFunction = new Map();
      let total = 0;
      const walk = (node) => {
        total += node.selfSize;
        const name = node.callFrame.functionName || "(anonymous)";
        byFunction.set(name, (byFunction.get(name) ?? 0) + node.selfSize);
        for (const child of node.children) walk(child);
      };
      walk(profile.head);
      const mb = (bytes) => bytes / 1e6;
      return { totalMb: mb(total), byFunction: [...byFunction].map(([name, bytes]) => [name, mb(bytes)]).sort((a, b) => b[1] - a[1]) };
    },
  };
}

async function typeWhile(page, limit, keepGoing) {
  await page.evaluate(() => ((window.__keyLatencies = []), (window.__keyTimes = [])));
  for (let i = 0; i < limit && (await keepGoing()); ++i) {
    const key = TEXT[i % TEXT.length];
    await page.keyboard.press(key === " " ? "Space" : key);
    await page.waitForFunction((n) => window.__keyLatencies.length >= n, i + 1, { polling: 5 });
  }
  return page.evaluate(() => window.__keyLatencies.map((latency, i) => ({ latency, at: window.__keyTimes[i] })));
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const answer = longAnswer(options.kilobytes);
  const lastWords = answer.trimEnd().split("\n").at(-2);
  const loadBefore = loadavg();
  const script = [];
  for (let round = 0; round < options.rounds; ++round) {
    script.push({ text: pieces(answer), delay_ms: PIECE_DELAY_MS, for_stream: true, for_body_containing: `Round ${round}:` });
  }
  script.push({ text: "{}", for_stream: false, repeat: 20 * options.rounds });
  const double = await startDouble(path.join(options.build, "ostrel_llm_double"), script);
  const core = await startCore(path.join(options.build, "ostrel"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
  });
  const results = { streaming: [], finish: [], after: [], streamMs: [], heap: [] };
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(180_000);
    await page.goto(core.url, { waitUntil: "load" });
    const saved = await bridgeCall(page, "save_custom_llm_endpoint", {
      endpoint: { base_url: `${double.baseUrl}/v1`, chat_model: "chat-model", multimodal_model: "vision-model", embedding_model: "embedding-model" },
      customLlmApikey: "sk-bench",
    });
    if (!saved.ok) throw new Error(`save_custom_llm_endpoint failed: ${saved.error}`);
    for (let round = 0; round < options.rounds; ++round) {
      await page.reload({ waitUntil: "load" });
      await installProbe(page);
      await page.getByRole("button", { name: "New Task", exact: true }).first().click();
      const field = page.getByPlaceholder(PLACEHOLDER);
      await field.fill(`Round ${round}: tell me everything about the runs`);
      // The composer keeps the text until the page has read the settings.
      const started = Date.now();
      while (!(await page.getByText("Finding 1", { exact: true }).isVisible())) {
        if ((await field.inputValue()) !== "") await field.press("Enter");
        await page.waitForTimeout(50);
        if (Date.now() - started > 60_000) throw new Error("the answer did not start");
      }
      const streamStart = Date.now();
      // A plain selector: a role query walks the whole page on its main thread, which the keys would wait for.
      const streamingNow = () => page.evaluate(() => document.querySelector(".stop-button") !== null);
      await field.focus();
      const tracing = options.trace !== null && round === 0;
      if (tracing) {
        await browser.startTracing(page, {
          path: options.trace,
          categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "blink.user_timing", "v8.execute", "disabled-by-default-v8.cpu_profiler"],
        });
      }
      const heap = options.heap ? await startHeapSampling(page) : null;
      const keys = await typeWhile(page, options.keys, streamingNow);
      results.streamMs.push(Date.now() - streamStart);
      keys.push(...(await typeWhile(page, 40, async () => true)));
      if (tracing) await browser.stopTracing();
      if (heap) results.heap.push(await heap.stop());
      await page.waitForFunction(() => document.querySelector(".stop-button") === null);
      const endedAt = await page.evaluate(() => window.__streamEndedAt);
      for (const key of keys) (key.at < endedAt - FINISH_WINDOW_MS ? results.streaming : results.finish).push(key.latency);
      await page.getByText(lastWords, { exact: false }).first().waitFor();
      await field.fill("");
      results.after.push(...(await typeWhile(page, 40, async () => true)).map((key) => key.latency));
    }
    await context.close();
  } finally {
    await browser.close();
    await core.stop();
    await double.stop();
  }
  const loadAfter = loadavg();
  const fmt = (v) => v.toFixed(1);
  const line = (name, list) =>
    console.log(`${name}: ${list.length} keys, median ${fmt(quantile(list, 0.5))} ms, p95 ${fmt(quantile(list, 0.95))} ms, slowest ${fmt(Math.max(...list))} ms`);
  console.log(`answer ${(answer.length / 1000).toFixed(0)} KB in ${pieces(answer).length} pieces ${PIECE_DELAY_MS} ms apart, ${options.rounds} rounds, ${cpus().length} CPUs`);
  console.log(`load average before ${loadBefore.map(fmt).join(" ")}, after ${loadAfter.map(fmt).join(" ")}`);
  console.log(`stream shown for ${results.streamMs.map((ms) => (ms / 1000).toFixed(1)).join(", ")} s`);
  line("key latency while streaming", results.streaming);
  line("key latency at the finish", results.finish);
  line("key latency after the answer", results.after);
  for (const [round, heap] of results.heap.entries()) {
    const top = heap.byFunction.slice(0, 8).map(([name, mb]) => `${name} ${mb.toFixed(0)}`).join(", ");
    console.log(`round ${round}: ${heap.totalMb.toFixed(0)} MB allocated while streaming and at the finish (sampled); most by: ${top}`);
  }
  console.log(`goal: slowest key while streaming and at the finish under 50 ms`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
