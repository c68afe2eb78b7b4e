// Headless Chromium (Debian's, driven by playwright-core) and the pages a
// test opens on the core, each watched for what a person would call broken:
// console errors (content security policy violations among them), uncaught
// script errors, and requests that failed or were answered 4xx/5xx.
import { chromium, type Browser, type Locator, type Page, type Request, type Response } from "playwright-core";
import { expect, onTestFailed } from "vitest";
import { composerTexts } from "../../src/i18n/entries/composer";
import type { Core } from "./core";
import { chromiumPath } from "./paths";
import { sleep } from "./processes";

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    timeout: 90_000,
    // Root in CI containers cannot use Chromium's sandbox; /dev/shm may be tiny.
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
  });
}

export interface PageProblems {
  consoleErrors: string[];
  policyViolations: string[];
  pageErrors: string[];
  failedRequests: string[];
}

export interface BridgeAnswer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

/** A call the page's own script made over its bridge, and the answer once it came. */
export interface PageBridgeCall {
  command: string;
  args?: unknown;
  answer?: BridgeAnswer;
}

export interface OpenedPage {
  page: Page;
  /** The answer that brought the page's document. */
  document: Response | null;
  problems: PageProblems;
  /** The calls the page's script made (bridgeCall's own are left out), in order. */
  pageCalls: PageBridgeCall[];
  /**
   * Calls a command over a bridge socket of the page's own (its origin and
   * token), as the page's script would; answers the bridge's reply frame.
   */
  bridgeCall(command: string, args?: Record<string, unknown>): Promise<BridgeAnswer>;
  /**
   * Resolves once the current document has the answer to its preferences
   * read. The composer takes a message only once the page has also asked where
   * the model key comes from and rendered that, a moment later.
   */
  preferencesRead(): Promise<void>;
  /** Resolves once the current document has the answer to its own call of `command` (60 s at the most). */
  answered(command: string): Promise<void>;
  /** Closes the page and its browser context. */
  close(): Promise<void>;
}

const composerPlaceholder = "Describe what you'd like to discover";

// The note the composer answers with while the page is still reading the settings, in each language.
const settingsLoadingNotes = Object.values(composerTexts["composer.gate.preferencesLoading"]);

/** Types `text` into the composer and sends it, once the page has read the preferences. */
export async function sendMessage(opened: OpenedPage, text: string): Promise<void> {
  await opened.preferencesRead();
  const field = opened.page.getByPlaceholder(composerPlaceholder);
  await field.fill(text);
  await submitComposer(field);
}

/**
 * Presses Enter in the composer `field` until the page takes the message
 * (sends it, or answers with a sign-in or an endpoint dialog): while the page
 * is still reading the settings it keeps the text and only shows a note.
 */
export async function submitComposer(field: Locator): Promise<void> {
  await pressUntilTaken(field.page(), () => field.press("Enter"));
}

/**
 * Runs `press` (a key or a click that sends through the composer) until the
 * page no longer answers with the note that it is still reading the settings:
 * the composer refuses a message until it has applied them, which under load
 * can come a while after the bridge answered.
 */
export async function pressUntilTaken(page: Page, press: () => Promise<void>): Promise<void> {
  const loading = settingsLoadingNotes.map((note) => page.getByText(note)).reduce((any, note) => any.or(note));
  for (const giveUp = Date.now() + 60_000; ; await sleep(100)) {
    await press();
    if (!(await loading.isVisible())) return;
    if (Date.now() > giveUp) throw new Error("the composer still said the settings were loading after 60 s");
  }
}

const policyViolation = /Content Security Policy/i;
// The id of bridgeCall's own calls, far above the page's (counted from 1).
const probeCallId = 900_000_001;

function parseFrame(payload: string | Buffer): Record<string, unknown> | null {
  try {
    const frame = JSON.parse(payload.toString());
    return frame && typeof frame === "object" ? frame : null;
  } catch {
    return null;
  }
}

/** A frame the core sent in answer to a page's call, as the page receives it. */
export interface AnswerFrame {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

export interface OpenPageOptions {
  /** The page's timers and dates run on a clock the test moves (`page.clock`). */
  installClock?: boolean;
  /**
   * The core's answers to the page's calls pass through this on their way to
   * the page (the bridge socket is relayed); what it returns is delivered
   * instead. Everything else is relayed unchanged.
   */
  rewriteAnswer?: (command: string, frame: AnswerFrame) => AnswerFrame;
  /** Runs on the new page before its address is opened (routes of the test's own). */
  beforeOpen?: (page: Page) => Promise<void>;
  /** The address to open in place of the main window's page (a preview window's page, say). */
  address?: string;
  /**
   * The page as the desktop window shows it: the browser names itself as the window's WebKit view
   * does, so the page asks the core's pickers (answered by `OSTREL_PICKER_SCRIPT`) instead of its
   * own file field.
   */
  asDesktopWindow?: boolean;
  /** The window's size in CSS pixels (default 1280 × 720) and its pixels per CSS pixel: a zoomed window is a smaller one at a higher scale. */
  viewport?: { width: number; height: number };
  deviceScaleFactor?: number;
}

/** The desktop window's WebKitGTK view as it names itself. */
export const DESKTOP_WINDOW_USER_AGENT =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

async function relayBridge(page: Page, rewrite: NonNullable<OpenPageOptions["rewriteAnswer"]>): Promise<void> {
  await page.routeWebSocket(/\/bridge$/, (socket) => {
    const server = socket.connectToServer();
    const commands = new Map<number, string>();
    socket.onMessage((message) => {
      const frame = parseFrame(message);
      if (typeof frame?.id === "number" && typeof frame.cmd === "string") commands.set(frame.id, frame.cmd);
      server.send(message);
    });
    server.onMessage((message) => {
      const frame = parseFrame(message);
      const command = typeof frame?.id === "number" ? commands.get(frame.id) : undefined;
      if (!frame || command === undefined || !("ok" in frame)) return socket.send(message);
      commands.delete(frame.id as number);
      socket.send(JSON.stringify(rewrite(command, frame as unknown as AnswerFrame)));
    });
  });
}

export async function openPage(browser: Browser, core: Core, label?: string, options: OpenPageOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext({
    ...(options.asDesktopWindow ? { userAgent: DESKTOP_WINDOW_USER_AGENT } : {}),
    ...(options.viewport ? { viewport: options.viewport } : {}),
    ...(options.deviceScaleFactor ? { deviceScaleFactor: options.deviceScaleFactor } : {}),
  });
  const page = await context.newPage();
  if (options.installClock) await page.clock.install();
  if (options.rewriteAnswer) await relayBridge(page, options.rewriteAnswer);
  if (options.beforeOpen) await options.beforeOpen(page);
  // Generous: a loaded two-core runner draws a chart chunk many times slower than a desk machine.
  page.setDefaultTimeout(60_000);
  page.setDefaultNavigationTimeout(60_000);
  const problems: PageProblems = { consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] };
  page.on("console", (message) => {
    const text = message.text();
    if (policyViolation.test(text)) problems.policyViolations.push(text);
    if (message.type() === "error") problems.consoleErrors.push(text);
  });
  page.on("pageerror", (error) => problems.pageErrors.push(error.message));
  const pageCalls: PageBridgeCall[] = [];
  // Where the current document's calls begin: a reload or a new address starts a new page script.
  let documentCallsFrom = 0;
  // A reload or a new address cancels what the old document was still fetching
  // (the answer renderer loads after the first paint): not a failure. The old
  // document keeps running until the new one commits, so a request belongs to
  // the old one when it was made before the last commit or while a navigation
  // was still pending.
  let commits = 0;
  let navigationPending = false;
  const madeIn = new WeakMap<Request, number>();
  page.on("request", (request) => {
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) navigationPending = true;
    else madeIn.set(request, navigationPending ? -1 : commits);
  });
  page.on("framenavigated", (frame) => {
    if (frame !== page.mainFrame() || !navigationPending) return;
    navigationPending = false;
    ++commits;
    documentCallsFrom = pageCalls.length;
  });
  page.on("requestfailed", (request) => {
    const errorText = request.failure()?.errorText ?? "failed";
    const document = madeIn.get(request) ?? commits;
    const cutByNavigation = errorText === "net::ERR_ABORTED" && (document < commits || navigationPending);
    if (!cutByNavigation) problems.failedRequests.push(`${request.url()}: ${errorText}`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) problems.failedRequests.push(`${response.url()}: HTTP ${response.status()}`);
  });
  let document: Response | null;
  // When a test fails, what its pages showed and the last events they heard: a wait
  // that never saw its text then says what was there instead.
  const recentEvents: string[] = [];
  try {
    onTestFailed(async () => {
      if (page.isClosed()) return;
      const shown = await page.locator("#root").innerText({ timeout: 5_000 }).catch(() => "(the page could not be read)");
      console.error(
        `A page of the failed test (${page.url().replace(/#.*/, "")}) showed at its end:\n${shown.slice(-2000)}\n` +
          `Its last bridge events:\n${recentEvents.join("\n")}\nIts problems: ${describeProblems(problems)}`,
      );
    });
  } catch {
    // Opened outside a test (a file's set-up): nothing to report to.
  }
  page.on("websocket", (socket) => {
    if (!socket.url().endsWith("/bridge")) return;
    const open = new Map<number, PageBridgeCall>();
    socket.on("framesent", ({ payload }) => {
      const frame = parseFrame(payload);
      if (typeof frame?.id !== "number" || typeof frame.cmd !== "string" || frame.id === probeCallId) return;
      const call: PageBridgeCall = { command: frame.cmd, args: frame.args };
      open.set(frame.id, call);
      pageCalls.push(call);
    });
    socket.on("framereceived", ({ payload }) => {
      const frame = parseFrame(payload);
      if (typeof frame?.event === "string") {
        recentEvents.push(`${frame.event} ${JSON.stringify(frame.payload ?? null).slice(0, 240)}`);
        if (recentEvents.length > 40) recentEvents.shift();
      }
      const call = typeof frame?.id === "number" ? open.get(frame.id) : undefined;
      if (!call || !frame) return;
      open.delete(frame.id as number);
      call.answer = { ok: frame.ok === true, value: frame.value, error: frame.error as string | undefined };
    });
  });
  try {
    document = await page.goto(options.address ?? core.pageUrl(label), { waitUntil: "load" });
  } catch (error) {
    await context.close();
    throw error;
  }

  // A loop of its own rather than expect.poll, which only runs inside a test (not in a set-up hook).
  async function callAnswered(command: string): Promise<void> {
    const done = () => pageCalls.slice(documentCallsFrom).some((call) => call.command === command && call.answer !== undefined);
    for (const giveUp = Date.now() + 60_000; !done(); await sleep(50)) {
      if (Date.now() > giveUp) throw new Error(`the page did not have its ${command} answered within 60 s`);
    }
  }

  return {
    page,
    document,
    problems,
    pageCalls,
    bridgeCall: (command, args = {}) =>
      page.evaluate(
        ({ command, args, probeCallId }) =>
          new Promise<{ ok: boolean; value?: unknown; error?: string }>((resolve, reject) => {
            const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";
            const socket = new WebSocket(`ws://${location.host}/bridge`);
            let answered = false;
            socket.onopen = () => {
              socket.send(JSON.stringify({ token }));
              socket.send(JSON.stringify({ id: probeCallId, cmd: command, args }));
            };
            socket.onmessage = (event) => {
              const frame = JSON.parse(String(event.data));
              if (frame.id !== probeCallId) return;
              answered = true;
              socket.close();
              resolve({ ok: frame.ok === true, value: frame.value, error: frame.error });
            };
            socket.onclose = () => {
              if (!answered) reject(new Error(`The bridge closed before answering ${command}.`));
            };
          }),
        { command, args, probeCallId },
      ),
    answered: callAnswered,
    preferencesRead: () => callAnswered("get_user_preferences"),
    close: () => context.close(),
  };
}

/** The problems as one readable text, for an assertion's message. */
/** Sets the core's preference for the interface language, which the pages it serves then speak, from a page of its own. */
export async function setCoreLanguage(browser: Browser, core: Core, language: "zh" | "en" | "ja"): Promise<void> {
  const setup = await openPage(browser, core);
  try {
    const set = await setup.bridgeCall("set_ui_language", { language });
    expect(set.ok, set.error).toBe(true);
  } finally {
    await setup.close();
  }
}

export function describeProblems(problems: PageProblems): string {
  return JSON.stringify(problems, null, 2);
}

/**
 * Fails unless the page ran clean: no script errors, no policy violations, no
 * console errors and no failed requests.
 */
export function expectNoProblems(opened: OpenedPage): void {
  const { problems } = opened;
  expect(problems, describeProblems(problems)).toEqual({
    consoleErrors: [],
    policyViolations: [],
    pageErrors: [],
    failedRequests: [],
  });
}
