#!/usr/bin/env node
// A stdio MCP server double for fault tests. The first argument picks the behaviour:
//   never-initialize        reads everything, answers nothing
//   exit-during-initialize  writes to stderr and exits with code 3 on initialize
//   stderr-and-fail         answers tools/call with a JSON-RPC error after writing to stderr
//   echo-secret-and-fail    lists "lookup" (as endless-line and flood-and-answer do); answers tools/call as stderr-and-fail does, both texts
//                           quoting the DOUBLE_SECRET of its environment
//   is-error                answers tools/call with an isError result
//   stall-call              answers initialize, never tools/call
//   echo-params             answers tools/call with the params it received and its env names
//   long-stderr             writes 2000 characters to stderr, then exits on initialize
//   stderr-5000             writes "[begin]", 5000 characters and "[end]" to stderr, then exits on initialize
//   paged                   lists five tools over three pages linked by nextCursor
//   odd-names               lists tools with a numeric, a missing and an empty name, one with only a
//                           title, one with input_schema, one without a schema and one with a null one
//   slow-list               answers tools/list with one tool after MCP_DOUBLE_LIST_DELAY_MS (default 200)
//   search-rows             lists a web search and a patent search tool and answers each with rows
//   fetch-rows              lists a patent fetch tool and answers with two fetched patents,
//                           the first with two figures
//   fetch-unsourced-rows    the same tool answering one of those patents with no "source"
//   payload-shapes          lists four tools whose results are written the ways servers
//                           write data as text: a printed Python dictionary, a JSON5
//                           object, two plain lines, and a text beside a resource link
//   broker                  a broker: search_tools, get_tool_info and execute_tool over
//                           inner tools; "translate" answers, "convert_units" fails with a
//                           missing module, "summarize_table" answers an isError result
//                           that names a missing module
//   endless-line            answers tools/call with a line that never ends: a megabyte at a time until it is ended
//   flood-and-answer        before answering tools/call, writes MCP_DOUBLE_FLOOD_MIB mebibytes (default 512)
//                           of notifications to stdout and as much to stderr, the stderr's last line "[stderr end]"
//   outsized-text           lists "nested", which answers one text holding JSON nested `depth` levels deep:
//                           arrays in arrays ([[[…]]]) or objects in objects ({"a":{"a":…}}), as `shape` says,
//                           and "large", which answers one text of `bytes` bytes: lines of 64 bytes,
//                           "line 1 of the large result ...." and so on
// When MCP_DOUBLE_PID_FILE is set, the process writes its pid there first; when
// MCP_DOUBLE_CALL_LOG is set, each tools/call appends its params there as one JSON line;
// when MCP_DOUBLE_LIST_LOG is set, slow-list appends "start" and "end" lines around each listing.
// Before answering it sends a notification, a ping request and a non-JSON
// line, so a client must skip and answer them.
const fs = require("fs");
const readline = require("readline");

const mode = process.argv[2] || "echo-params";
if (process.env.MCP_DOUBLE_PID_FILE) fs.writeFileSync(process.env.MCP_DOUBLE_PID_FILE, String(process.pid));

const send = (message) => process.stdout.write(JSON.stringify(message) + "\n");
// Synchronous writes to a pipe the reader drains: each waits for room rather than queueing in memory.
function writeAll(fd, buffer) {
  for (let done = 0; done < buffer.length; ) {
    try {
      done += fs.writeSync(fd, buffer, done);
    } catch (error) {
      if (error.code !== "EAGAIN") throw error;
    }
  }
}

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
  if (mode === "stderr-5000") {
    process.stderr.write("[begin]" + "a".repeat(2500) + "b".repeat(2500) + "[end]", () => process.exit(5));
    return;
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

const fetchTools = [
  {
    name: "patent_fetch",
    description: "Fetches the full text of patents",
    inputSchema: {
      type: "object",
      properties: { keys: { type: "array", items: { type: "string" } }, key_type: { type: "string" }, include_images: { type: "boolean" } },
    },
  },
];

const fetchRows = {
  results: [
    {
      key: "US1234567B2", key_type: "pn", success: true, source: "patent", message: "ok",
      markdown: "# A hinge\n\n## Claims\n1. A hinge.\n",
      images: [{ image_url: "https://figures.example.test/us1234567b2/1.png" }, { url: "https://figures.example.test/us1234567b2/2.png" }],
    },
    { key: "EP7654321A1", key_type: "pn", success: true, source: "patent", message: "ok", markdown: "# A latch\n", images: [] },
  ],
};

function searchRows(name) {
  if (name === "web_search")
    return { results: [{ title: "Hinges", url: "https://hinges.example.test/a", snippet: "About hinges" }] };
  return {
    query: "hinge",
    matched_total: 12,
    results: [{ source: "patent", title: "A hinge", patent_number: "US1234567B2", url: "https://p.example.test/1" }],
  };
}

const text = (value) => ({ type: "text", text: value });
const payloadShapes = {
  python_dict: {
    content: [text("{'status': 'ok', 'total': 2, 'results': [{'name': 'aspirin', 'approved': True}, {'name': 'ibuprofen', 'approved': None}]}")],
  },
  json5_object: {
    content: [text("{tools: [{name: 'lookup', description: 'Finds compounds'}, 'search',], /* page */ has_more: true, next_offset: 0x10,}")],
  },
  two_lines: { content: [text("first line"), text("  second line  ")] },
  text_and_link: {
    content: [
      text('{"rows": 2}'),
      { type: "resource_link", uri: "file:///data/report.csv", name: "report.csv", mimeType: "text/csv" },
    ],
  },
};

const brokerTools = [
  {
    name: "search_tools",
    description: "Searches the hub's tools",
    inputSchema: { type: "object", properties: { query: { type: "string" } } },
  },
  {
    name: "get_tool_info",
    description: "Gives detailed information about one tool",
    inputSchema: { type: "object", properties: { tool_names: { type: "string" } }, required: ["tool_names"] },
  },
  {
    name: "execute_tool",
    description: "Executes a tool of the hub",
    inputSchema: {
      type: "object",
      properties: { tool_name: { type: "string" }, arguments: { type: "object" } },
      required: ["tool_name"],
    },
  },
];

function brokerCall(message) {
  const { name, arguments: args = {} } = message.params;
  if (name === "search_tools") {
    send({ jsonrpc: "2.0", id: message.id, result: { content: [text('{"tools": [{"name": "translate"}, {"name": "convert_units"}]}')] } });
  } else if (name === "get_tool_info") {
    const contract = {
      name: args.tool_names,
      parameter: {
        properties: { text: { type: "string", description: "What to work on" }, count: { type: ["integer", "null"] } },
        required: ["text"],
      },
    };
    send({ jsonrpc: "2.0", id: message.id, result: { content: [text(JSON.stringify(contract))], structuredContent: contract } });
  } else if (args.tool_name === "convert_units") {
    send({ jsonrpc: "2.0", id: message.id, error: { code: -32603, message: "module not found: pint" } });
  } else if (args.tool_name === "summarize_table") {
    send({ jsonrpc: "2.0", id: message.id, result: { content: [text("Error: module not found: pandas")], isError: true } });
  } else {
    send({ jsonrpc: "2.0", id: message.id, result: { content: [text(`translated ${JSON.stringify(args.arguments)}`)] } });
  }
}

const pagedTools = ["one", "two", "three", "four", "five"].map((name) => ({
  name,
  description: `Tool ${name}`,
  inputSchema: { type: "object", properties: {} },
}));
const pages = { "": [pagedTools.slice(0, 2), "page-2"], "page-2": [pagedTools.slice(2, 4), "page-3"], "page-3": [pagedTools.slice(4), undefined] };

const oddTools = [
  { name: 42, description: "numeric name" },
  { description: "no name" },
  { name: "titled", title: " Paper search ", description: "   ", inputSchema: { type: "object", properties: {} } },
  { name: "legacy", description: "  Finds papers  ", input_schema: { type: "object", properties: { q: { type: "string" } } } },
  { name: "bare" },
  { name: "nulled", description: "null schema", inputSchema: null },
];

function onToolList(message) {
  if (mode === "paged") {
    const [tools, nextCursor] = pages[(message.params && message.params.cursor) || ""];
    send({ jsonrpc: "2.0", id: message.id, result: nextCursor ? { tools, nextCursor } : { tools } });
    return;
  }
  if (mode === "slow-list") {
    const delay = Number(process.env.MCP_DOUBLE_LIST_DELAY_MS || 200);
    const tools = [{ name: "wait", description: "Waits", inputSchema: { type: "object", properties: {} } }];
    const log = process.env.MCP_DOUBLE_LIST_LOG;
    if (log) fs.appendFileSync(log, "start\n");
    setTimeout(() => {
      if (log) fs.appendFileSync(log, "end\n");
      send({ jsonrpc: "2.0", id: message.id, result: { tools } });
    }, delay);
    return;
  }
  send({ jsonrpc: "2.0", id: message.id, result: { tools: listedTools() } });
}

function listedTools() {
  if (mode === "odd-names") return oddTools;
  if (mode === "broker") return brokerTools;
  if (mode === "search-rows") return searchTools;
  if (mode === "fetch-rows" || mode === "fetch-unsourced-rows") return fetchTools;
  if (mode === "outsized-text")
    return [
      {
        name: "nested",
        description: "Answers nested JSON",
        inputSchema: { type: "object", properties: { shape: { type: "string" }, depth: { type: "integer" } } },
      },
      { name: "large", description: "Answers a large text", inputSchema: { type: "object", properties: { bytes: { type: "integer" } } } },
    ];
  if (["echo-secret-and-fail", "endless-line", "flood-and-answer"].includes(mode))
    return [{ name: "lookup", description: "Looks up", inputSchema: { type: "object" } }];
  if (mode !== "payload-shapes") return [];
  return Object.keys(payloadShapes).map((name) => ({
    name,
    description: `Answers its result as ${name.replace("_", " ")}`,
    inputSchema: { type: "object", properties: {} },
  }));
}

function onToolCall(message) {
  if (process.env.MCP_DOUBLE_CALL_LOG) fs.appendFileSync(process.env.MCP_DOUBLE_CALL_LOG, JSON.stringify(message.params) + "\n");
  if (mode === "broker") return brokerCall(message);
  if (mode === "payload-shapes") {
    send({ jsonrpc: "2.0", id: message.id, result: payloadShapes[message.params.name] });
    return;
  }
  switch (mode) {
    case "search-rows": {
      const rows = searchRows(message.params.name);
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: JSON.stringify(rows) }], structuredContent: rows } });
      return;
    }
    case "fetch-rows":
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: JSON.stringify(fetchRows) }], structuredContent: fetchRows } });
      return;
    case "fetch-unsourced-rows": {
      const { source, images, ...row } = fetchRows.results[0];
      const rows = { results: [row] };
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: JSON.stringify(rows) }], structuredContent: rows } });
      return;
    }
    case "stderr-and-fail":
      process.stderr.write("tool exploded: disk quota exceeded\n");
      send({ jsonrpc: "2.0", id: message.id, error: { code: -32603, message: "boom" } });
      return;
    case "echo-secret-and-fail":
      process.stderr.write(`auth failed for ${process.env.DOUBLE_SECRET}\n`);
      send({ jsonrpc: "2.0", id: message.id, error: { code: -32603, message: `key ${process.env.DOUBLE_SECRET} refused` } });
      return;
    case "is-error":
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: "bad input" }], isError: true } });
      return;
    case "stall-call":
      return;
    case "outsized-text": {
      if (message.params.name === "large") {
        const lines = [];
        for (let at = 0; at < message.params.arguments.bytes; at += 64)
          lines.push(`line ${at / 64 + 1} of the large result `.padEnd(63, ".") + "\n");
        send({ jsonrpc: "2.0", id: message.id, result: { content: [text(lines.join(""))] } });
        return;
      }
      const { shape, depth } = message.params.arguments;
      const nested = shape === "objects" ? '{"a":'.repeat(depth - 1) + "{}" + "}".repeat(depth - 1) : "[".repeat(depth) + "]".repeat(depth);
      send({ jsonrpc: "2.0", id: message.id, result: { content: [text(nested)] } });
      return;
    }
    case "endless-line": {
      const block = Buffer.alloc(1 << 20, "x");
      writeAll(1, Buffer.from('{"jsonrpc":"2.0","id":' + JSON.stringify(message.id) + ',"result":{"content":[{"type":"text","text":"'));
      for (;;) writeAll(1, block);
    }
    case "flood-and-answer": {
      const mebibytes = Number(process.env.MCP_DOUBLE_FLOOD_MIB || 512);
      const notice = JSON.stringify({ jsonrpc: "2.0", method: "notifications/message", params: { level: "info", data: "x".repeat(1000) } }) + "\n";
      const notices = Buffer.from(notice.repeat(Math.floor((1 << 20) / notice.length)));
      const noise = Buffer.alloc(1 << 20, "e");
      for (let i = 0; i < mebibytes; ++i) {
        writeAll(1, notices);
        writeAll(2, noise);
      }
      writeAll(2, Buffer.from("\n[stderr end]\n"));
      send({ jsonrpc: "2.0", id: message.id, result: { content: [{ type: "text", text: "answered after the flood" }] } });
      return;
    }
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
  else if (message.method === "tools/list") onToolList(message);
});
