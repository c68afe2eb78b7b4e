// What the benchmarks of one interface module share: their command-line
// numbers, the module bundled for Node, and the medians of ours against the
// floor, timed alternately in the same run.
import { build } from "../ui/node_modules/esbuild/lib/main.js";
import { fileURLToPath } from "node:url";
import path from "node:path";

const args = process.argv.slice(2);

export function numberOption(name, fallback) {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? Number(args[at + 1]) : fallback;
}

// `entry` is relative to ui/src.
export function importUiModule(entry) {
  return importUiFile(path.join("src", entry));
}

// `entry` is relative to ui/ (the end-to-end tests' fixtures, say).
export async function importUiFile(entry) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const bundled = await build({
    entryPoints: [path.join(here, "../ui", entry)],
    bundle: true, format: "esm", platform: "node", write: false,
  });
  return import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);
}

export function medianTimes(rounds, ours, floor) {
  const time = (run) => {
    const start = process.hrtime.bigint();
    run();
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const oursMs = [];
  const floorMs = [];
  for (let round = 0; round < rounds; round++) {
    oursMs.push(time(ours));
    floorMs.push(time(floor));
  }
  return { ours: median(oursMs), floor: median(floorMs) };
}
