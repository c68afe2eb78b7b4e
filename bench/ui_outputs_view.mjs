// The outputs drawer's view model over 5,000 output files in 300 sessions with
// a search text and a category, beside a plain `filter` and one `sort` of the
// same array in the same run (the floor).
//   node bench/ui_outputs_view.mjs [--files N] [--sessions N] [--rounds N]
import { build } from "../ui/node_modules/esbuild/lib/main.js";
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import path from "node:path";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const files = option("files", 5000);
const sessions = option("sessions", 300);
const rounds = option("rounds", 200);

const here = path.dirname(fileURLToPath(import.meta.url));
const bundled = await build({
  entryPoints: [path.join(here, "../ui/src/drawers/outputs/outputsViewModel.ts")],
  bundle: true, format: "esm", platform: "node", write: false,
});
const { buildOutputsViewModel } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString("base64")}`);

const TYPES = ["pdf", "word", "excel", "ppt", "html", "image", "zip", "text"];
const EXT = { pdf: "pdf", word: "docx", excel: "xlsx", ppt: "pptx", html: "html", image: "png", zip: "zip", text: "md" };
const list = Array.from({ length: files }, (_, i) => {
  const type = TYPES[i % TYPES.length];
  const session = i % sessions;
  const name = `report-${i}-${session % 7 === 0 ? "quarterly" : "draft"}.${EXT[type]}`;
  return {
    sessionId: `session-${session}`, sessionTitle: `Session ${session} ${session % 5 === 0 ? "Quarterly review" : "Notes"}`,
    fileName: name, relativePath: `outputs/${name}`, absolutePath: `/home/u/.ostrel/sessions/session-${session}/outputs/${name}`,
    fileSize: 1000 + i, fileType: type, updatedAt: 1_700_000_000_000 + ((i * 7919) % 100_000),
  };
});
const search = "quarterly";
const category = "document";

function floor() {
  const needle = search.toLowerCase();
  const kept = list.filter((f) => (f.fileType === "pdf" || f.fileType === "word") &&
    (f.fileName.toLowerCase().includes(needle) || f.sessionTitle.toLowerCase().includes(needle) || f.relativePath.toLowerCase().includes(needle)));
  return kept.sort((a, b) => b.updatedAt - a.updatedAt);
}
const ours = () => buildOutputsViewModel(list, search, category);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const time = (run) => {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e6;
};
for (let i = 0; i < 20; i++) {
  ours();
  floor();
}
const oursMs = [];
const floorMs = [];
for (let i = 0; i < rounds; i++) {
  // Interleaved, so both see the same load.
  oursMs.push(time(ours));
  floorMs.push(time(floor));
}
const view = ours();
const o = median(oursMs);
const f = median(floorMs);
console.log(JSON.stringify({
  files, sessions, rounds, matched: view.filteredCount, groups: view.groups.length,
  ours_ms: Number(o.toFixed(3)), floor_ms: Number(f.toFixed(3)), ratio: Number((o / f).toFixed(2)),
  goal: "ratio <= 3 and ours_ms < 20", load_average: loadavg().map((v) => Number(v.toFixed(2))),
}));
