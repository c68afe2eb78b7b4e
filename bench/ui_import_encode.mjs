// The encoding of a downloaded 20 MiB skill package for staging: the import's
// base64, beside Buffer.from(bytes).toString("base64")
// of the same bytes in the same run (the floor).
//   node bench/ui_import_encode.mjs [--mib N] [--rounds N]
import { loadavg } from "node:os";
import { importUiModule, medianTimes, numberOption } from "./ui_module_bench.mjs";

const mib = numberOption("mib", 20);
const rounds = numberOption("rounds", 7);

const { bytesToBase64 } = await importUiModule("drawers/skills/import/packageFiles.ts");

const bytes = new Uint8Array(mib * 1024 * 1024);
for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 131 + 7) & 255;

const ours = () => bytesToBase64(bytes);
const floor = () => Buffer.from(bytes).toString("base64");
if (ours() !== floor()) throw new Error("encodings differ");

const { ours: o, floor: f } = medianTimes(rounds, ours, floor);
console.log(`import encode of ${mib} MiB: module ${o.toFixed(1)} ms, Buffer floor ${f.toFixed(1)} ms, ratio ${(o / f).toFixed(2)} (goal <= 3), load ${loadavg()[0].toFixed(1)}`);
