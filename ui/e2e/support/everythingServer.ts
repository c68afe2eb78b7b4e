// The pinned server-everything in its streamable-HTTP mode on a free loopback
// port, for tests that install or probe a real HTTP MCP server.
import path from "node:path";
import { mcpServersDir } from "./paths";
import { freePort } from "./ports";
import { sleep, startProcess, type StartedProcess } from "./processes";

export interface EverythingServer {
  /** "http://127.0.0.1:<port>/mcp". */
  url: string;
  stop(): Promise<void>;
}

export const everythingProgram = () => path.join(mcpServersDir(), "node_modules", ".bin", "mcp-server-everything");

export async function startEverythingOverHttp(): Promise<EverythingServer> {
  const port = await freePort();
  const started: StartedProcess = startProcess({
    program: everythingProgram(),
    args: ["streamableHttp"],
    env: { PATH: process.env.PATH ?? "/usr/bin:/bin", PORT: String(port) },
  });
  const url = `http://127.0.0.1:${port}/mcp`;
  // Ready once it answers anything.
  for (let tries = 0; ; tries++) {
    try {
      await fetch(url);
      break;
    } catch (error) {
      if (started.exited() || tries >= 600) {
        await started.stop();
        throw new Error(`server-everything did not listen on ${url}: ${String(error)}\n${started.stderr()}`);
      }
      await sleep(100);
    }
  }
  return { url, stop: () => started.stop() };
}
