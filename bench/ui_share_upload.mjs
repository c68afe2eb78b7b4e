// The upload of a 50 MiB shared file: its base64 text decoded into the
// 8192-byte arrays of the share client and made into the form's file, beside
// Buffer.from(text, "base64") of the same text in the same run (the floor).
//   node bench/ui_share_upload.mjs [--mib N] [--rounds N]
import { loadavg } from "node:os";
import { importUiModule, medianTimes, numberOption } from "./ui_module_bench.mjs";

const mib = numberOption("mib", 50);
const rounds = numberOption("rounds", 7);

const { base64Parts } = await importUiModule("sharing/base64Parts.ts");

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
const { ours: o, floor: f } = medianTimes(rounds, ours, floor);
console.log(`share upload of ${mib} MiB: module ${o.toFixed(1)} ms, Buffer.from floor ${f.toFixed(1)} ms, ratio ${(o / f).toFixed(2)} (goal <= 3), load ${loadavg()[0].toFixed(1)}`);
