#!/usr/bin/env node
// The JavaScript the page loads before its first paint, against its budget (188 KB gzip):
// the entry script of dist/index.html and every chunk it imports statically, none of them a
// drawing library. Lists each of them and each chunk fetched later, with its gzip size.
//
//   node scripts/script_budget.mjs [dist folder]
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const BUDGET_BYTES = 188 * 1024;
// The drawing libraries, each loaded on the first block of its kind as a chunk named after it.
const LAZY_LIBRARIES = ["echarts", "mermaid", "smiles-drawer"];

const dist = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "dist"));
const assets = path.join(dist, "assets");
const html = readFileSync(path.join(dist, "index.html"), "utf8");
const read = (file) => readFileSync(path.join(assets, file), "utf8");
const gzipKb = (file) => gzipSync(readFileSync(path.join(assets, file)), { level: 9 }).length / 1024;

// Static imports of a built chunk: `import{a as b}from"./x.js"` and `import"./x.js"`,
// never the `import("./x.js")` of a chunk fetched later.
const STATIC_IMPORT = /(?:^|[;}\s])import\s*(?:[\w$*{}\s,]+?\s*from\s*)?["']\.\/([^"']+\.js)["']/g;

const entries = [...html.matchAll(/<script[^>]+src="(?:\.)?\/assets\/([^"]+\.js)"/g), ...html.matchAll(/<link[^>]+rel="modulepreload"[^>]+href="(?:\.)?\/assets\/([^"]+\.js)"/g)].map((m) => m[1]);
const initial = new Set();
const pending = [...entries];
while (pending.length > 0) {
  const file = pending.pop();
  if (initial.has(file)) continue;
  initial.add(file);
  for (const match of read(file).matchAll(STATIC_IMPORT)) pending.push(match[1]);
}

let total = 0;
console.log("before first paint:");
for (const file of [...initial].sort()) {
  const size = gzipKb(file);
  total += size;
  console.log(`  ${file}  ${size.toFixed(1)} KB gzip`);
}
console.log(`  total ${total.toFixed(1)} KB gzip (budget ${BUDGET_BYTES / 1024} KB)`);
console.log("loaded later:");
const lazy = readdirSync(assets).filter((file) => file.endsWith(".js") && !initial.has(file)).sort();
for (const file of lazy) console.log(`  ${file}  ${gzipKb(file).toFixed(1)} KB gzip`);

const failures = [];
if (entries.length === 0) failures.push("dist/index.html names no script");
if (total * 1024 > BUDGET_BYTES) failures.push(`the script before first paint is ${total.toFixed(1)} KB gzip, over the budget`);
for (const library of LAZY_LIBRARIES) {
  const chunk = (file) => file.startsWith(`${library}-`);
  if (![...lazy].some(chunk)) failures.push(`no chunk of its own for ${library}`);
  if ([...initial].some(chunk)) failures.push(`${library} loads before first paint`);
}
if (failures.length > 0) {
  for (const failure of failures) console.error(`FAIL: ${failure}`);
  process.exit(1);
}
