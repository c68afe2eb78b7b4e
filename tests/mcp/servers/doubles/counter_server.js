#!/usr/bin/env node
// A stdio MCP server that keeps state between calls, for the session
// connection tests. Tools:
//   count  answers {"calls": n, "initializes": m, "pid": p}: how many calls
//          and initialize requests this process has seen
//   slow   answers after MCP_COUNTER_SLOW_MS (default 60000) unless cancelled
// Each notifications/cancelled is appended to MCP_COUNTER_CANCEL_LOG as one
// JSON line of its params.
const fs = require("fs");
const readline = require("readline");

// When MCP_COUNTER_PID_FILE is set, the process writes its pid there first.
if (process.env.MCP_COUNTER_PID_FILE) fs.writeFileSync(process.env.MCP_COUNTER_PID_FILE, String(process.pid));
// When MCP_COUNTER_STAY is set, the end of its input does not end it: only a signal does.
if (process.env.MCP_COUNTER_STAY) setInterval(() => {}, 1 << 30);

let initializes = 0;
let calls = 0;
const pending = new Map();
const send = (message) => process.stdout.write(JSON.stringify(message) + "\n");
const tools = [
  { name: "count", description: "Counts calls", inputSchema: { type: "object", properties: {} } },
  { name: "slow", description: "Answers late", inputSchema: { type: "object", properties: {} } },
];

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  if (message.method === "initialize") {
    initializes += 1;
    send({ jsonrpc: "2.0", id: message.id, result: { protocolVersion: "2025-06-18", capabilities: { tools: {} },
                                                     serverInfo: { name: "counter", version: "1.0.0" } } });
  } else if (message.method === "tools/list") {
    send({ jsonrpc: "2.0", id: message.id, result: { tools } });
  } else if (message.method === "notifications/cancelled") {
    if (process.env.MCP_COUNTER_CANCEL_LOG)
      fs.appendFileSync(process.env.MCP_COUNTER_CANCEL_LOG, JSON.stringify(message.params) + "\n");
    clearTimeout(pending.get(message.params && message.params.requestId));
  } else if (message.method === "tools/call") {
    calls += 1;
    if (message.params.name === "slow") {
      const delay = Number(process.env.MCP_COUNTER_SLOW_MS || 60000);
      pending.set(message.id, setTimeout(() => send({ jsonrpc: "2.0", id: message.id, result: { content: [] } }), delay));
      return;
    }
    const text = JSON.stringify({ calls, initializes, pid: process.pid });
    send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text }] } });
  }
});
