// Child processes of an end-to-end test: started in their own process group,
// read line by line, and always ended (SIGTERM, then SIGKILL) by stop() or,
// when the test process itself ends first, by the exit hook below.
import { spawn, type ChildProcess } from "node:child_process";

export interface StartedProcess {
  readonly child: ChildProcess;
  /** Everything printed so far. */
  stdout(): string;
  stderr(): string;
  /** Waits until a line of standard output matches; the match, or an error naming what was printed. */
  waitForLine(pattern: RegExp, timeoutMs: number): Promise<RegExpMatchArray>;
  /** Ends the whole process group; waits for the exit. Safe to call twice. `kill`: SIGKILL at once, as `kill -9`. */
  stop(options?: { kill?: boolean }): Promise<void>;
  exited(): boolean;
}

export interface StartOptions {
  program: string;
  args: string[];
  env: Record<string, string>;
  cwd?: string;
  /** Keeps standard input open as a pipe (a process that ends when it closes). */
  stdinPipe?: boolean;
}

const running = new Set<ChildProcess>();

function killGroup(child: ChildProcess, signal: NodeJS.Signals, evenAfterExit = false) {
  if (child.pid === undefined) return;
  if (!evenAfterExit && (child.exitCode !== null || child.signalCode !== null)) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // Already gone.
  }
}

process.on("exit", () => {
  for (const child of running) killGroup(child, "SIGKILL");
});

export function startProcess(options: StartOptions): StartedProcess {
  const child = spawn(options.program, options.args, {
    env: options.env,
    cwd: options.cwd,
    detached: true,
    stdio: [options.stdinPipe ? "pipe" : "ignore", "pipe", "pipe"],
  });
  running.add(child);
  let out = "";
  let err = "";
  let spawnError: Error | null = null;
  const lineWaiters = new Set<() => void>();
  const exit = new Promise<void>((resolve) => {
    child.once("close", () => {
      running.delete(child);
      resolve();
      for (const wake of lineWaiters) wake();
    });
  });
  child.once("error", (error) => {
    spawnError = error;
    running.delete(child);
    for (const wake of lineWaiters) wake();
  });
  child.stdout?.setEncoding("utf8").on("data", (text: string) => {
    out += text;
    for (const wake of lineWaiters) wake();
  });
  child.stderr?.setEncoding("utf8").on("data", (text: string) => {
    err += text;
  });

  const exited = () => spawnError !== null || child.exitCode !== null || child.signalCode !== null;
  const describe = () =>
    `${options.program}${exited() ? ` (ended: ${spawnError?.message ?? child.exitCode ?? child.signalCode})` : ""}\n` +
    `stdout:\n${out.slice(-4000)}\nstderr:\n${err.slice(-4000)}`;

  function waitForLine(pattern: RegExp, timeoutMs: number): Promise<RegExpMatchArray> {
    return new Promise((resolve, reject) => {
      const check = () => {
        for (const line of out.split("\n")) {
          const match = line.match(pattern);
          if (match) return finish(() => resolve(match));
        }
        if (exited()) finish(() => reject(new Error(`No line matched ${pattern}: ${describe()}`)));
      };
      const timer = setTimeout(
        () => finish(() => reject(new Error(`No line matched ${pattern} in ${timeoutMs} ms: ${describe()}`))),
        timeoutMs,
      );
      const finish = (settle: () => void) => {
        clearTimeout(timer);
        lineWaiters.delete(check);
        settle();
      };
      lineWaiters.add(check);
      check();
    });
  }

  let stopping: Promise<void> | null = null;
  function stop(options: { kill?: boolean } = {}): Promise<void> {
    stopping ??= (async () => {
      if (spawnError || child.pid === undefined) return;
      child.stdin?.end();
      killGroup(child, options.kill ? "SIGKILL" : "SIGTERM");
      const ended = await Promise.race([exit.then(() => true), sleep(15_000).then(() => false)]);
      // Anything the group started is ended too, even after its leader left.
      killGroup(child, "SIGKILL", true);
      if (!ended) await exit;
    })();
    return stopping;
  }

  return { child, stdout: () => out, stderr: () => err, waitForLine, stop, exited };
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
