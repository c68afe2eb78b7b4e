// The encoding of a downloaded 20 MiB skill package for staging: the import's
// base64 in 8192-byte blocks, beside Buffer.from(bytes).toString("base64")
// of the same bytes in the same run (the floor).
//   node bench/ui_import_encode.mjs [--mib N] [--rounds N]
import { build } from "../ui/node_modules/esbuild/lib/main.js";
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import path from "node:path";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const mib = option("mib", 20);
const rounds = option("rounds", 7);

const here = path.dirname(fileURLToPath(import.meta.url));
const bundled = await build({
  entryPoints: [path.join(here, "../ui/src/drawers/skills/import/packageFiles.ts")],
  bundle: true, format: "esm", platform: "node", write: false,
});
const { bytesToBase64 } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);

const bytes = new Uint8Array(mib * 1024 * 1024);
for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 131 + 7) & 255;

const ours = () => bytesToBase64(bytes);
const floor = () => Buffer.from(bytes).toString("base64");
if (ours() !== floor()) throw new Error("encodings differ");

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const time = (run) => {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e6;
};
const oursMs = [];
const floorMs = [];
for (let round = 0; round < rounds; round++) {
  oursMs.push(time(ours));
  floorMs.push(time(floor));
}
const [o, f] = [median(oursMs), median(floorMs)];
console.log(`import encode of ${mib} MiB: module ${o.toFixed(1)} ms, Buffer floor ${f.toFixed(1)} ms, ratio ${(o / f).toFixed(2)} (goal <= 3), load ${loadavg()[0].toFixed(1)}`);
