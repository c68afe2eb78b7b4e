// The real core (the built `ostrel`), headless, in a temporary home, as the
// C++ end-to-end tests start it: a fixed bridge token, a credential store in
// memory, and the bridge on a free loopback port read from its output.
import { randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { LlmDouble } from "./llmDouble";
import { startOutboundGuard } from "./outboundGuard";
import { builtProgram } from "./paths";
import { startProcess, type StartedProcess } from "./processes";

export interface CoreOptions {
  /** Variables added to (or replacing) the core's environment. */
  env?: Record<string, string>;
  /** Writes files into the home before the core first starts (its start-up reads and rewrites some of them). */
  prepareHome?: (home: string) => void;
}

export interface Core {
  port: number;
  token: string;
  home: string;
  /** The page's address with its bridge token in the fragment, as the window opens it. */
  pageUrl(label?: string): string;
  output(): { stdout: string; stderr: string };
  /**
   * Ends the core and starts it again in the same home with the same token, on a new port,
   * or on the same one with `samePort` (an open page then reconnects to it); `whileDown` runs
   * between the two, while no core answers. `kill` ends it with SIGKILL, as a crash or `kill -9` would.
   * With `newToken` the new core holds a token of its own, as a core started by hand does: a page's
   * old address is refused.
   */
  restart(options?: {
    samePort?: boolean;
    kill?: boolean;
    newToken?: boolean;
    whileDown?: () => Promise<void>;
  }): Promise<void>;
  /** What the core or a process it started asked to reach outside this machine, refused. */
  refusedOutbound(): string[];
  /** Ends the core and removes its home; fails when anything asked to reach outside this machine. */
  stop(): Promise<void>;
}

/**
 * The environment that routes the chat role to the model double the way the
 * C++ chat tests do (the service region's model domain and a key).
 */
export function modelDoubleEnv(double: LlmDouble): Record<string, string> {
  return {
    OSTREL_REGION_US_TESSMAR_DOMAIN: double.baseUrl,
    LLM_API_KEY: "test-key",
    LLM_CHAT_PROVIDER: "openai",
    LLM_CHAT_MODEL: "gpt-test",
  };
}

const passedThrough = ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"];

export async function startCore(options: CoreOptions = {}): Promise<Core> {
  const home = mkdtempSync(path.join(tmpdir(), "ostrel-ui-e2e-"));
  const runDir = path.join(home, "run");
  mkdirSync(runDir);
  chmodSync(runDir, 0o700);
  let token = randomBytes(32).toString("hex");
  const guard = await startOutboundGuard();
  const env: Record<string, string> = {
    ...guard.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local", "share"),
    XDG_RUNTIME_DIR: runDir,
    PATH: "/usr/local/bin:/usr/bin:/bin",
    OSTREL_BRIDGE_TOKEN: token,
    OSTREL_CREDENTIAL_STORE: "memory",
  };
  for (const name of passedThrough) {
    const value = process.env[name];
    if (value !== undefined) env[name] = value;
  }
  Object.assign(env, options.env);
  options.prepareHome?.(home);

  let current: StartedProcess | null = null;
  let port = 0;
  async function launch(onPort = 0) {
    const started = startProcess({ program: builtProgram("ostrel"), args: ["--headless", "--port", String(onPort)], env, cwd: home });
    current = started;
    try {
      const [, printed] = await started.waitForLine(/listening on http:\/\/127\.0\.0\.1:(\d+)\//, 90_000);
      port = Number(printed);
    } catch (error) {
      await started.stop();
      throw error;
    }
  }

  try {
    await launch();
  } catch (error) {
    rmSync(home, { recursive: true, force: true });
    await guard.close();
    throw error;
  }
  const core: Core = {
    get port() {
      return port;
    },
    get token() {
      return token;
    },
    home,
    pageUrl: (label?: string) =>
      `http://127.0.0.1:${port}/#token=${token}${label ? `&label=${encodeURIComponent(label)}` : ""}`,
    output: () => ({ stdout: current?.stdout() ?? "", stderr: current?.stderr() ?? "" }),
    async restart(options = {}) {
      await current?.stop({ kill: options.kill });
      await options.whileDown?.();
      if (options.newToken) env.OSTREL_BRIDGE_TOKEN = token = randomBytes(32).toString("hex");
      await launch(options.samePort ? port : 0);
    },
    refusedOutbound: () => guard.refused(),
    async stop() {
      await current?.stop();
      rmSync(home, { recursive: true, force: true });
      await guard.close();
      const refused = guard.refused();
      if (refused.length > 0)
        throw new Error(`The core or a process it started asked to reach outside this machine: ${refused.join(", ")}`);
    },
  };
  return core;
}
