// The built core started headless in a home of its own, for the interface's
// benchmark scripts: its page address with the bridge token, and a stop.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { randomBytes } from "node:crypto";

export async function startCore(program, extraEnv = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "ostrel-bench-"));
  const runDir = path.join(home, "run");
  mkdirSync(runDir);
  chmodSync(runDir, 0o700);
  const token = randomBytes(32).toString("hex");
  const child = spawn(program, ["--headless", "--port", "0"], {
    cwd: home,
    env: {
      HOME: home,
      XDG_DATA_HOME: path.join(home, ".local", "share"),
      XDG_RUNTIME_DIR: runDir,
      PATH: "/usr/local/bin:/usr/bin:/bin",
      OSTREL_BRIDGE_TOKEN: token,
      OSTREL_CREDENTIAL_STORE: "memory",
      ...extraEnv,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stderr.resume();
  const port = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`${program} printed no bridge address`)), 90_000);
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const found = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(seen);
      if (found) {
        clearTimeout(timer);
        resolve(Number(found[1]));
      }
    });
    child.on("exit", (code) => reject(new Error(`${program} ended early (${code})`)));
  });
  return {
    url: `http://127.0.0.1:${port}/#token=${token}`,
    home,
    async stop() {
      const ended = new Promise((resolve) => child.on("exit", resolve));
      child.kill("SIGTERM");
      await ended;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** One bridge command from inside the page, on a socket of its own; its answer frame. */
export function bridgeCall(page, cmd, args) {
  return page.evaluate(
    ({ cmd, args }) =>
      new Promise((resolve, reject) => {
        const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";
        const socket = new WebSocket(`ws://${location.host}/bridge`);
        socket.onopen = () => {
          socket.send(JSON.stringify({ token }));
          socket.send(JSON.stringify({ id: 1, cmd, args }));
        };
        socket.onmessage = (event) => {
          const frame = JSON.parse(String(event.data));
          if (frame.id !== 1) return;
          socket.close();
          resolve(frame);
        };
        socket.onerror = () => reject(new Error("bridge socket failed"));
      }),
    { cmd, args },
  );
}

/** The value at quantile q (0 to 1) of the values; NaN for none. */
export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
