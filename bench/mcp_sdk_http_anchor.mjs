// The anchor for the warm streamable-HTTP tool call: the MCP TypeScript SDK's
// own client connects to the server at the URL given (initialize and the
// initialized notification), calls `echo` once, then times `calls` more echo
// calls on that session and closes it. Prints one JSON line, times in ms.
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const servers = path.join(here, "..", "tests", "mcp", "servers");
const require = createRequire(path.join(servers, "package.json"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = require("@modelcontextprotocol/sdk/client/streamableHttp.js");

const url = new URL(process.argv[2]);
const calls = Number(process.argv[3] || 50);
const client = new Client({ name: "anchor", version: "1.0.0" });
const transport = new StreamableHTTPClientTransport(url);
await client.connect(transport);
await client.callTool({ name: "echo", arguments: { message: "bench" } });
const times = [];
for (let i = 0; i < calls; i++) {
  const started = performance.now();
  await client.callTool({ name: "echo", arguments: { message: "bench" } });
  times.push(performance.now() - started);
}
await transport.terminateSession();
await client.close();
times.sort((a, b) => a - b);
const mid = Math.floor(times.length / 2);
const median = times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
console.log(JSON.stringify({ calls, warm_call_median_ms: median }));
