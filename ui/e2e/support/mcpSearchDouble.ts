// A web-search MCP server on a loopback port, speaking streamable HTTP as real
// servers do: JSON-RPC at POST /mcp, the session id handed out by initialize
// and required on every later request, and one scripted search result. The
// core finds it through the server list file of its home.
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";

export interface SearchRow {
  title: string;
  url: string;
  snippet: string;
}

export interface McpSearchDouble {
  /** "http://127.0.0.1:<port>/mcp". */
  url: string;
  /** The methods received, in order. */
  methods(): string[];
  stop(): Promise<void>;
}

const SESSION_ID = "search-double-session";

export async function startMcpSearchDouble(query: string, rows: SearchRow[]): Promise<McpSearchDouble> {
  const methods: string[] = [];
  const result = { query, returned_count: rows.length, results: rows };
  const server = createServer((request, response) => {
    if (request.url !== "/mcp") return void response.writeHead(404).end();
    if (request.method === "DELETE") return void response.writeHead(200).end();
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      let message: { id?: unknown; method?: string };
      try {
        message = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      } catch {
        return void response.writeHead(400).end();
      }
      const method = String(message.method ?? "");
      methods.push(method);
      if (method !== "initialize" && request.headers["mcp-session-id"] !== SESSION_ID) return void response.writeHead(400).end();
      const headers: Record<string, string> = { "content-type": "application/json" };
      if (method === "initialize") headers["mcp-session-id"] = SESSION_ID;
      if (message.id === undefined) return void response.writeHead(202, headers).end();
      let answer: Record<string, unknown>;
      if (method === "initialize") {
        answer = { result: { protocolVersion: "2025-06-18", capabilities: { tools: {} }, serverInfo: { name: "search-double", version: "1.0.0" } } };
      } else if (method === "tools/list") {
        answer = { result: { tools: [searchTool] } };
      } else if (method === "tools/call") {
        answer = { result: { content: [{ type: "text", text: JSON.stringify(result) }], structuredContent: result } };
      } else {
        answer = { error: { code: -32601, message: "Method not found" } };
      }
      response.writeHead(200, headers).end(JSON.stringify({ jsonrpc: "2.0", id: message.id, ...answer }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/mcp`,
    methods: () => [...methods],
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

const searchTool = {
  name: "web_search",
  description: "Searches the web",
  inputSchema: { type: "object", properties: { query: { type: "string" } } },
};

/** Registers the server as the user's "web" server, its search tool offered as "mcp_web__web_search". */
export function installSearchServer(home: string, url: string): void {
  const folder = path.join(home, "Documents", "Ostrel", "mcp", ".state");
  mkdirSync(folder, { recursive: true });
  const entry = {
    name: "web",
    source: "user",
    enabled: true,
    transport: { kind: "streamable_http", url, headers: {} },
    tool_snapshots: [
      { alias_name: "mcp_web__web_search", original_name: searchTool.name, description: searchTool.description, input_schema: searchTool.inputSchema, role: "discovery" },
    ],
  };
  writeFileSync(path.join(folder, "servers.json"), JSON.stringify({ servers: { web: entry }, updated_at: null }));
}
