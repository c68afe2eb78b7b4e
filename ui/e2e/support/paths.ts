// Where the end-to-end tests find the built programs: the CMake build folder
// (OSTREL_BUILD_DIR, set by CTest), else ../build beside ui/.
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

export function buildDir(): string {
  return process.env.OSTREL_BUILD_DIR || path.join(uiDir, "..", "build");
}

export function builtProgram(name: string): string {
  const program = path.join(buildDir(), name);
  if (!existsSync(program)) {
    throw new Error(`${program} is not built: build the project (scripts/test) or set OSTREL_BUILD_DIR.`);
  }
  return program;
}

/** Debian's Chromium; the tests never download a browser of their own. */
export const chromiumPath = "/usr/bin/chromium";

/** The pinned npm MCP servers and the scripted doubles the tests start (installed by scripts/setup). */
export function mcpServersDir(): string {
  return path.join(uiDir, "..", "tests", "mcp", "servers");
}
