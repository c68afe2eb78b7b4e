// The loopback model service (the built ostrel_llm_double) for one test: it
// answers from a script (see tests/support/llm_script.hpp for the form) and
// reports every request it receives.
import { writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { builtProgram } from "./paths";
import { startProcess } from "./processes";

export interface LlmRequest {
  method: string;
  path: string;
  query: string;
  /** The parsed JSON body, or the raw text when it is not JSON. */
  body: unknown;
  /** The credential headers it carried: `x-quillop-api-key`, `authorization`, `x-api-key`. */
  headers?: Record<string, string>;
}

export interface LlmDouble {
  /** "http://127.0.0.1:<port>"; add "/v1" for an OpenAI-compatible endpoint. */
  baseUrl: string;
  /** Queues more answers (a script of the same form); resolves once they are queued. */
  enqueue(script: unknown): Promise<void>;
  /** Ends the stalls of every request received so far; resolves once done. */
  releaseStalls(): Promise<void>;
  requests(): LlmRequest[];
  /** Waits until at least `count` requests arrived; answers them all. */
  waitForRequests(count: number, timeoutMs?: number): Promise<LlmRequest[]>;
  stop(): Promise<void>;
}

/**
 * A model server with a context window of its own (the double's `--windowed`): it counts each streamed
 * prompt at `bytes_per_token`, refuses one past `window` tokens in the words of `refusal` (llama.cpp's by
 * default) and answers the others "Answered.".
 */
export interface WindowedServerOptions {
  window: number;
  bytes_per_token?: number;
  counts_tool_definitions?: boolean;
  refusal?: "llama_cpp" | "vllm" | "openai" | "llama_cpp_python";
}

export async function startLlmDouble(script: unknown = [], options: { windowed?: WindowedServerOptions } = {}): Promise<LlmDouble> {
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-llm-script-"));
  const scriptFile = path.join(folder, "script.json");
  writeFileSync(scriptFile, JSON.stringify(script));
  const started = startProcess({
    program: builtProgram("ostrel_llm_double"),
    args: ["--script", scriptFile, ...(options.windowed ? ["--windowed", JSON.stringify(options.windowed)] : [])],
    env: { PATH: process.env.PATH ?? "/usr/bin:/bin" },
    stdinPipe: true,
  });
  try {
    const [, baseUrl] = await started.waitForLine(/^llm double listening on (http:\/\/127\.0\.0\.1:\d+)$/, 30_000);
    const requests = () =>
      started
        .stdout()
        .split("\n")
        .filter((line) => line.startsWith("request "))
        .map((line) => JSON.parse(line.slice("request ".length)) as LlmRequest);
    let controlLines = 0;
    const control = async (line: string) => {
      const number = ++controlLines;
      started.child.stdin?.write(`${line}\n`);
      const [, outcome] = await started.waitForLine(new RegExp(`^control ${number} (.*)$`), 30_000);
      if (outcome !== "ok") throw new Error(`The model double refused "${line}": ${outcome}`);
    };
    return {
      baseUrl,
      enqueue: (more) => control(`enqueue ${JSON.stringify(more)}`),
      releaseStalls: () => control("release"),
      requests,
      async waitForRequests(count, timeoutMs = 60_000) {
        const deadline = Date.now() + timeoutMs;
        while (requests().length < count) {
          if (Date.now() > deadline || started.exited()) {
            throw new Error(`The model double saw ${requests().length} of ${count} requests.\n${started.stderr()}`);
          }
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return requests();
      },
      async stop() {
        await started.stop();
        rmSync(folder, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await started.stop();
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
}
