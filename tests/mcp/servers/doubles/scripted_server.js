#!/usr/bin/env node
// A stdio MCP server double for fault tests. The first argument picks the behaviour:
//   never-initialize        reads everything, answers nothing
//   exit-during-initialize  writes to stderr and exits with code 3 on initialize
//   stderr-and-fail         answers tools/call with a JSON-RPC error after writing to stderr
//   is-error                answers tools/call with an isError result
//   stall-call              answers initialize, never tools/call
//   echo-params             answers tools/call with the params it received and its env names
//   long-stderr             writes 2000 characters to stderr, then exits on initialize
//   search-rows             lists a web search and a patent search tool and answers each with rows
// When MCP_DOUBLE_PID_FILE is set, the process writes its pid there first.
// Before answering it sends a notification, a ping request and a non-JSON
// line, so a client must skip and answer them.
const fs = require("fs");
const readline = require("readline");

const mode = process.argv[2] || "echo-params";
if (process.env.MCP_DOUBLE_PID_FILE) fs.writeFileSync(process.env.MCP_DOUBLE_PID_FILE, String(process.pid));

const send = (message) => process.stdout.write(JSON.stringify(message) + "\n");

const initializeResult = {
  protocolVersion: "2025-06-18",
  capabilities: { tools: {} },
  serverInfo: { name: "scripted-double", version: "1.0.0" },
};

function onInitialize(message) {
  if (mode === "never-initialize") {
    process.stderr.write("waiting for nothing\n");
    return;
  }
  if (mode === "exit-during-initialize") {
    process.stderr.write("fatal: the double's configuration is missing\n");
    process.exit(3);
  }
  if (mode === "long-stderr") {
    process.stderr.write("  " + "e".repeat(2000) + "\n");
    process.exit(4);
  }
  send({ jsonrpc: "2.0", method: "notifications/message", params: { level: "info", data: "starting" } });
  process.stdout.write("this line is not JSON\n");
  send({ jsonrpc: "2.0", id: "srv-1", method: "ping" });
  send({ jsonrpc: "2.0", id: message.id, result: initializeResult });
}

const searchTools = [
  {
    name: "web_search",
    description: "Searches the public web",
    inputSchema: { type: "object", properties: { query: { type: "string" }, include_domains: { type: "array" } } },
  },
  {
    name: "patent_search",
    description: "Searches patents",
    inputSchema: {
      type: "object",
      properties: { query: { type: "string" }, topk: { type: "integer", maximum: 50 }, sources: { type: "array" } },
    },
  },
];

function searchRows(name) {
  if (name === "web_search")
    return { results: [{ title: "Hinges", url: "https://hinges.example.test/a", snippet: "About hinges" }] };
  return {
    query: "hinge",
    matched_total: 12,
    results: [{ source: "patent", title: "A hinge", patent_number: "US1234567B2", url: "https://p.example.test/1" }],
  };
}

function onToolCall(message) {
  switch (mode) {
    case "search-rows": {
      const rows = searchRows(message.params.name);
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: JSON.stringify(rows) }], structuredContent: rows } });
      return;
    }
    case "stderr-and-fail":
      process.stderr.write("tool exploded: disk quota exceeded\n");
      send({ jsonrpc: "2.0", id: message.id, error: { code: -32603, message: "boom" } });
      return;
    case "is-error":
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: "bad input" }], isError: true } });
      return;
    case "stall-call":
      return;
    default:
      send({
        jsonrpc: "2.0",
        id: message.id,
        result: {
          content: [{ type: "text", text: "echo" }],
          structuredContent: { params: message.params, env: Object.keys(process.env).sort() },
          _meta: { double: true },
          extra: "dropped",
        },
      });
  }
}

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  if (message.method === "initialize") onInitialize(message);
  else if (message.method === "tools/call") onToolCall(message);
  else if (message.method === "tools/list")
    send({ jsonrpc: "2.0", id: message.id, result: { tools: mode === "search-rows" ? searchTools : [] } });
});
