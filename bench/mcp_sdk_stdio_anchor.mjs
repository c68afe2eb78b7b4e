// The anchor for the stdio tool-call benchmarks: the MCP TypeScript SDK's own
// client starting server-everything, initialising, calling `echo` and closing,
// ten times in one node process. Prints one JSON line with the times in ms.
// With `--warm N [PROGRAM TOOL ARGUMENTS]` it starts the server (PROGRAM,
// default server-everything, with this process's environment) once, calls the
// tool (default `echo`, ARGUMENTS a JSON object) once, then times N more calls
// on that connection (warm_call_median_ms) and closes it.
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
const connect = async (command = program, env = undefined) => {
  const client = new Client({ name: "anchor", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command, args: [], stderr: "pipe", env }));
  return client;
};

if (process.argv[2] === "--warm") {
  const calls = Number(process.argv[3] || 50);
  const [command, name, args] = process.argv.length > 4
    ? [process.argv[4], process.argv[5], JSON.parse(process.argv[6] || "{}")]
    : [program, "echo", { message: "bench" }];
  const client = await connect(command, process.argv.length > 4 ? process.env : undefined);
  await client.callTool({ name, arguments: args });
  const times = [];
  for (let i = 0; i < calls; i++) {
    const started = performance.now();
    await client.callTool({ name, arguments: args });
    times.push(performance.now() - started);
  }
  await client.close();
  console.log(JSON.stringify({ calls, warm_call_median_ms: median(times) }));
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
