// The anchor for the stdio tool-call benchmarks: the MCP TypeScript SDK's own
// client starting server-everything, initialising, calling `echo` and closing,
// ten times in one node process. Prints one JSON line with the times in ms.
// With `--warm N` it starts the server once, calls `echo` once, then times N
// more echo calls on that connection (warm_echo_median_ms) and closes it.
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const servers = path.join(here, "..", "tests", "mcp", "servers");
const require = createRequire(path.join(servers, "package.json"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");

const program = path.join(servers, "node_modules", ".bin", "mcp-server-everything");
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const connect = async () => {
  const client = new Client({ name: "anchor", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command: program, args: [], stderr: "pipe" }));
  return client;
};

if (process.argv[2] === "--warm") {
  const calls = Number(process.argv[3] || 50);
  const client = await connect();
  await client.callTool({ name: "echo", arguments: { message: "bench" } });
  const times = [];
  for (let i = 0; i < calls; i++) {
    const started = performance.now();
    await client.callTool({ name: "echo", arguments: { message: "bench" } });
    times.push(performance.now() - started);
  }
  await client.close();
  console.log(JSON.stringify({ calls, warm_echo_median_ms: median(times) }));
  process.exit(0);
}

const runs = Number(process.argv[2] || 10);
const calls = [];
const initializes = [];
const warmEchoes = [];
for (let i = 0; i < runs; i++) {
  const started = performance.now();
  const client = await connect();
  const initialized = performance.now();
  await client.callTool({ name: "echo", arguments: { message: "bench" } });
  const warmStart = performance.now();
  await client.callTool({ name: "echo", arguments: { message: "warm" } });
  warmEchoes.push(performance.now() - warmStart);
  await client.close();
  initializes.push(initialized - started);
  calls.push(performance.now() - started - warmEchoes[warmEchoes.length - 1]);
}
console.log(JSON.stringify({ runs, call_median_ms: median(calls), initialize_median_ms: median(initializes), warm_echo_median_ms: median(warmEchoes) }));
