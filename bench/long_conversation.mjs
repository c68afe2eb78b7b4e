#!/usr/bin/env node
// Typing and wheel scrolling in a long conversation against a new one, in
// headless Chromium (Debian's, driven by the interface's playwright-core)
// against the built core.
//
//   node bench/long_conversation.mjs [--messages N] [--keys N] [--rounds N] [--program PATH]
//
// A conversation of N stored messages (default 400: questions and answers
// with lists, tables and code) is saved over the page's bridge. Per round the
// page is loaded fresh; keys are typed into the composer of a new
// conversation, then into the long one. A key's latency runs from its keydown
// to the first task after the next frame (handlers, render, layout and paint).
// Scrolling in the long conversation: single wheel notches (how far each
// moved, and whether messages stayed in view), then a fast burst of notches
// sampled every frame for blank views. Printed: medians and 95th percentiles
// per case, the long/new ratio, and the machine's load average.
import { createRequire } from "node:module";
import { loadavg, cpus } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { quantile, startCore } from "./ui_core.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");
const PLACEHOLDER = "Describe what you'd like to discover";

function parseArguments(argv) {
  const options = { messages: 400, keys: 40, rounds: 3, program: path.join(root, "build", "ostrel") };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--messages") options.messages = Number(argv[++i]);
    else if (argv[i] === "--keys") options.keys = Number(argv[++i]);
    else if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
    else if (argv[i] === "--program") options.program = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}


function answer(n) {
  return [
    `## Finding ${n}`,
    `The measurements of run ${n} agree with the earlier ones within **2 %**; the outlier of step ${n % 7} is explained below.`,
    "",
    "- the first sample was taken before the oven reached its temperature",
    "- the second was weighed on the older scale",
    `- run ${n} repeats both with the new procedure`,
    "",
    "| sample | mass (g) | error |",
    "|---|---|---|",
    `| A${n} | ${(10 + (n % 5)).toFixed(2)} | 0.02 |`,
    `| B${n} | ${(12 + (n % 3)).toFixed(2)} | 0.03 |`,
    "",
    "```python",
    `def mean(values):  # run ${n}`,
    "    return sum(values) / len(values)",
    "```",
  ].join("\n");
}

async function seedConversation(page, count) {
  // Finished turns as the interface stores them, every other answer with its
  // request and its steps (a file read, then the streamed text), the others
  // plain messages without ids, as an imported conversation has them.
  const messages = [];
  const progressByMessageId = {};
  for (let i = 0; i < count; i += 2) {
    const n = i / 2 + 1;
    const requestId = `req-${n}`;
    const question = `Question ${n}: what did run ${n} show?`;
    if (n % 2 === 1) {
      messages.push({ role: "user", content: question }, { role: "assistant", content: answer(n) });
      continue;
    }
    messages.push({ id: `user-${n}`, role: "user", content: question });
    messages.push({ id: `assistant-${n}`, role: "assistant", content: answer(n), requestId, completionStatus: "done" });
    progressByMessageId[`assistant-${n}`] = [
      { type: "tool", toolName: "files", toolCallId: `call-${n}`, status: "completed", step: 1, timestamp: n * 10,
        args: { action: "read", path_ref: `@session/run-${n}.csv` }, result: { ok: true, content: "a,b\n1,2\n" } },
      { type: "text", text: answer(n), step: 2, timestamp: n * 10 + 1 },
    ];
  }
  const now = Date.now();
  const session = { id: "long-conversation", title: "Long conversation", createdAt: now, updatedAt: now, messages, progressByMessageId };
  const answerOf = await page.evaluate(
    (request) =>
      new Promise((resolve, reject) => {
        const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";
        const socket = new WebSocket(`ws://${location.host}/bridge`);
        socket.onopen = () => {
          socket.send(JSON.stringify({ token }));
          socket.send(JSON.stringify({ id: 1, cmd: "save_chat_session", args: { request } }));
        };
        socket.onmessage = (event) => {
          const frame = JSON.parse(String(event.data));
          if (frame.id !== 1) return;
          socket.close();
          resolve(frame);
        };
        socket.onerror = () => reject(new Error("bridge socket failed"));
      }),
    { session },
  );
  if (!answerOf.ok) throw new Error(`save_chat_session failed: ${answerOf.error}`);
}

// Installs the key latency probe once per document.
function installProbe(page) {
  return page.evaluate(() => {
    window.__keyLatencies = [];
    document.addEventListener(
      "keydown",
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__keyLatencies.push(performance.now() - start), 0));
      },
      true,
    );
  });
}

async function typeKeys(page, count) {
  const field = page.getByPlaceholder(PLACEHOLDER);
  await field.click();
  await field.fill("");
  await page.evaluate(() => (window.__keyLatencies = []));
  const text = "the quick brown fox jumps over the lazy dog ".repeat(4);
  for (let i = 0; i < count; ++i) {
    await page.keyboard.press(text[i % text.length] === " " ? "Space" : text[i % text.length]);
    await page.waitForFunction((n) => window.__keyLatencies.length >= n, i + 1);
  }
  const latencies = await page.evaluate(() => window.__keyLatencies);
  await field.fill("");
  return latencies;
}

const nextFrames = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Whether any message row shows inside the scrolled viewport.
const viewportState = (page) =>
  page.evaluate(() => {
    const viewport = document.querySelector(".chat-viewport");
    if (!viewport) throw new Error(`no chat viewport: ${document.body.innerText.slice(0, 600)}`);
    const box = viewport.getBoundingClientRect();
    const visible = [...document.querySelectorAll(".message-row")].some((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top + 1 && r.top < box.bottom - 1;
    });
    return { top: viewport.scrollTop, visible };
  });

async function scrollNotches(page, notches) {
  const box = await page.locator(".chat-viewport").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const moves = [];
  let blank = 0;
  let before = await viewportState(page);
  for (let i = 0; i < notches; ++i) {
    await page.mouse.wheel(0, -100);
    await nextFrames(page);
    await nextFrames(page);
    const after = await viewportState(page);
    moves.push(Math.abs(after.top - before.top));
    if (!after.visible) ++blank;
    before = after;
  }
  return { moves, blank };
}

async function fastScroll(page, notches) {
  await page.evaluate(() => {
    window.__blankFrames = 0;
    window.__frames = 0;
    window.__sampling = true;
    const viewport = document.querySelector(".chat-viewport");
    const sample = () => {
      if (!window.__sampling) return;
      const box = viewport.getBoundingClientRect();
      const visible = [...document.querySelectorAll(".message-row")].some((row) => {
        const r = row.getBoundingClientRect();
        return r.bottom > box.top + 1 && r.top < box.bottom - 1;
      });
      ++window.__frames;
      if (!visible) ++window.__blankFrames;
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });
  for (let i = 0; i < notches; ++i) await page.mouse.wheel(0, i % 2 === 0 ? -600 : -500);
  await nextFrames(page);
  await nextFrames(page);
  return page.evaluate(() => {
    window.__sampling = false;
    return { frames: window.__frames, blankFrames: window.__blankFrames };
  });
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const loadBefore = loadavg();
  const core = await startCore(options.program);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
  });
  const results = { fresh: [], long: [], notches: [], blankNotches: 0, frames: 0, blankFrames: 0 };
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    await page.goto(core.url, { waitUntil: "load" });
    await seedConversation(page, options.messages);
    for (let round = 0; round < options.rounds; ++round) {
      await page.reload({ waitUntil: "load" });
      await installProbe(page);
      await page.getByRole("button", { name: "New Task", exact: true }).click();
      await page.getByPlaceholder(PLACEHOLDER).waitFor();
      results.fresh.push(...(await typeKeys(page, options.keys)));

      await page.getByRole("button", { name: /^Long conversation/ }).click();
      await page.getByText(`Question ${options.messages / 2}:`, { exact: false }).waitFor();
      await nextFrames(page);
      results.long.push(...(await typeKeys(page, options.keys)));

      const single = await scrollNotches(page, 30);
      results.notches.push(...single.moves);
      results.blankNotches += single.blank;
      const fast = await fastScroll(page, 30);
      results.frames += fast.frames;
      results.blankFrames += fast.blankFrames;
    }
    await context.close();
  } finally {
    await browser.close();
    await core.stop();
  }
  const loadAfter = loadavg();
  const median = (list) => quantile(list, 0.5);
  const p95 = (list) => quantile(list, 0.95);
  const fmt = (v) => v.toFixed(1);
  console.log(`messages ${options.messages}, keys ${options.keys} x ${options.rounds} rounds, ${cpus().length} CPUs`);
  console.log(`load average before ${loadBefore.map(fmt).join(" ")}, after ${loadAfter.map(fmt).join(" ")}`);
  console.log(`key latency, new conversation:  median ${fmt(median(results.fresh))} ms, p95 ${fmt(p95(results.fresh))} ms`);
  console.log(`key latency, long conversation: median ${fmt(median(results.long))} ms, p95 ${fmt(p95(results.long))} ms`);
  console.log(`long / new (median): ${(median(results.long) / median(results.fresh)).toFixed(2)}x (goal <= 1.5x)`);
  console.log(
    `wheel notch (100 px): median move ${fmt(median(results.notches))} px, max ${fmt(Math.max(...results.notches))} px, ` +
      `${results.blankNotches} of ${results.notches.length} notches left no message in view`,
  );
  console.log(`fast scroll: ${results.blankFrames} blank of ${results.frames} frames`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
