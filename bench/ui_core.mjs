// The built core started headless in a home of its own, for the interface's
// benchmark scripts: its page address with the bridge token, and a stop; a
// page of a fresh headless Chromium, and a preview opened in one.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";

const uiRequire = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "ui", "package.json"));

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

/** `run(page)` in a fresh headless Chromium (Debian's) with the given viewport, closed after. */
export async function withPage(viewport, run) {
  const { chromium } = uiRequire("playwright-core");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
  });
  try {
    const page = await (await browser.newContext({ viewport })).newPage();
    page.setDefaultTimeout(300_000);
    return await run(page);
  } finally {
    await browser.close();
  }
}

/** Opens the file's preview and sends the page to it (the core started with OSTREL_TEST_WINDOW_RECORD_FILE=record). */
export async function openPreview(page, core, record, file) {
  await page.goto(core.url);
  const frame = await bridgeCall(page, "open_document_preview", { path: file });
  if (!frame.ok) throw new Error(frame.error);
  const label = `document-preview-${frame.value.documentId}`;
  const lines = readFileSync(record, "utf8").trim().split("\n").map((line) => JSON.parse(line));
  await page.goto(lines.filter((line) => line.label === label).at(-1).url);
}
