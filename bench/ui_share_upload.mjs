// The upload of a 50 MiB shared file: its base64 text decoded into the
// 8192-byte arrays of the share client and made into the form's file, beside
// Buffer.from(text, "base64") of the same text in the same run (the floor).
//   node bench/ui_share_upload.mjs [--mib N] [--rounds N]
import { build } from "../ui/node_modules/esbuild/lib/main.js";
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import path from "node:path";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const mib = option("mib", 50);
const rounds = option("rounds", 7);

const here = path.dirname(fileURLToPath(import.meta.url));
const bundled = await build({
  entryPoints: [path.join(here, "../ui/src/sharing/base64Parts.ts")],
  bundle: true, format: "esm", platform: "node", write: false,
});
const { base64Parts } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);

const bytes = Buffer.alloc(mib * 1024 * 1024);
for (let i = 0; i < bytes.length; i += 97) bytes[i] = (i * 31) & 255;
const text = bytes.toString("base64");

function ours() {
  const form = new FormData();
  form.append("file", new Blob(base64Parts(text), { type: "text/html" }), "page.html");
  return form.get("file").size;
}
const floor = () => Buffer.from(text, "base64").length;

if (ours() !== bytes.length || floor() !== bytes.length) throw new Error("sizes differ");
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
console.log(`share upload of ${mib} MiB: module ${o.toFixed(1)} ms, Buffer.from floor ${f.toFixed(1)} ms, ratio ${(o / f).toFixed(2)} (goal <= 3), load ${loadavg()[0].toFixed(1)}`);
