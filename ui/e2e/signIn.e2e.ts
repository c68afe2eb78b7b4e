// Sign-in through the browser against the real core: a page in a browser opens
// the start address in a tab of that browser, which follows it to the sign-in
// server double and back to the core's loopback listener; in the desktop
// window the opener double records the start address and the test is the
// browser. The account double answers "/oauth/userinfo", the tracking double
// takes the core's events. The listener binds a port the test chooses (the test-only
// setting), never the user's 28653.
import { connect, createServer, type Server, type Socket } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { startOAuthDouble, type OAuthDouble } from "./support/oauthDouble";
import { freePort } from "./support/ports";
import { seedStoredSignIn } from "./support/seed";
import { startServiceDouble, type ServiceDouble } from "./support/serviceDouble";
import { startTrackingDouble, type TrackingDouble } from "./support/trackingDouble";
import { recordingOpener, type RecordingOpener } from "./support/opener";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const ADA = { user_id: "u-ada", company_id: "c-1", user_name: "Ada", email: "ada@example.com" };
const TOKENS = { access_token: "at-signin-3c1", access_key: "ak-signin-9e2", refresh_token: "rt-signin-5f7", expires_in: 3600, refresh_token_expires_in: 86_400 };

/** Submits without a credential and answers "Sign In Required" with "Sign In". */
async function startSignIn(opened: OpenedPage): Promise<void> {
  await sendMessage(opened, "Hello there");
  const required = opened.page.getByRole("dialog", { name: "Sign In Required" });
  await required.getByText("Please sign in to continue").waitFor();
  await required.getByRole("button", { name: "Sign In" }).click();
}

const localText = (opened: OpenedPage) => opened.page.evaluate(() => JSON.stringify({ ...localStorage }));

describe("sign-in through the browser", () => {
  const teardown = new Teardown();
  let browser: Browser;
  let llm: LlmDouble;
  let signIn: OAuthDouble;
  let account: ServiceDouble;
  let tracking: TrackingDouble;
  let opener: RecordingOpener;
  let core: Core;
  let coreEnv: Record<string, string>;
  let loopbackPort: number;

  beforeAll(async () => {
    llm = teardown.add(await startLlmDouble([{ text: "Hello Ada.", for_stream: true, repeat: 20 }, { text: "{}", for_stream: false, repeat: 200 }]));
    signIn = teardown.add(await startOAuthDouble());
    account = teardown.add(await startServiceDouble());
    account.route("GET /oauth/userinfo", { status: 200, body: { status: true, data: ADA } });
    account.route("GET /oauth/usage", { status: 200, body: { status: true, data: { daily_spend: 1, daily_spend_limit: 10 } } });
    tracking = teardown.add(await startTrackingDouble());
    opener = teardown.add(recordingOpener());
    loopbackPort = await freePort();
    coreEnv = {
      ...modelDoubleEnv(llm),
      ...signIn.env,
      ...opener.env,
      OSTREL_REGION_US_CONNECT_DOMAIN: account.baseUrl,
      OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN: tracking.baseUrl,
      OSTREL_TEST_OAUTH_LOOPBACK_PORT: String(loopbackPort),
    };
    core = teardown.add(await startCore({ env: coreEnv }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  // The desktop window hands the start address to the core's opener (the recording double), where
  // nothing follows it unless the test does; a browser's own tab would follow it at once.
  const open = async (given: Core = core, asDesktopWindow = false) => {
    const opened = teardown.add(await openPage(browser, given, undefined, { asDesktopWindow }));
    // Each test starts signed out: the core's credential store outlives the page.
    await opened.bridgeCall("clear_interface_credentials", {});
    await opened.page.reload();
    return opened;
  };
  const turnKeys = () =>
    llm.requests().filter((r) => r.path.endsWith("/chat/completions") && (r.body as { stream?: boolean })?.stream === true)
      .map((r) => r.headers?.["x-quillop-api-key"]);

  it("signs in through a tab of the browser, keeps the session over a reload and sends with its access key", async () => {
    const opened = await open();
    const { page } = opened;
    const before = opener.opened().length;
    // The tab walks the start address, the sign-in server's authorize step, and back to the listener.
    const listenerAsked = page.context().waitForEvent("request", { predicate: (request) => request.url().startsWith(`http://127.0.0.1:${loopbackPort}/`), timeout: 60_000 });
    const tab = page.waitForEvent("popup", slow);
    await startSignIn(opened);
    await tab;
    await listenerAsked;
    expect(opened.pageCalls.filter((c) => c.command === "start_oauth_loopback_login").map((c) => c.args)).toEqual([{ uiLanguage: "en" }]);
    await page.getByText("Signed in successfully").waitFor(slow);
    expect(opener.opened().length).toBe(before);
    await expect.poll(() => page.getByRole("dialog", { name: "Waiting for Authorization" }).count()).toBe(0);
    // The sign-in server's tokens are in the core's credential store, never in local storage.
    const loaded = (await opened.bridgeCall("load_interface_credentials", {})).value as Record<string, string | null>;
    const accessKey = loaded.auth_access_key!;
    expect(accessKey).toBeTruthy();
    expect(loaded.auth_refresh_token).toBeTruthy();
    const userinfo = account.requests().filter((r) => r.path === "/oauth/userinfo");
    expect(userinfo.at(-1)?.headers.apikey).toBe(accessKey);
    const stored = await page.evaluate(() => localStorage.getItem("auth_user_info"));
    expect(JSON.parse(stored ?? "null")).toEqual(ADA);
    const text = await localText(opened);
    for (const secret of [loaded.auth_access_token!, accessKey, loaded.auth_refresh_token!, "ostrel-e2e-secret"]) expect(text).not.toContain(secret);
    await expect.poll(() => tracking.events().filter((e) => e.sourceType === "user.authenticated").length, slow).toBe(1);

    const turnsBefore = turnKeys().length;
    await sendMessage(opened, "Now with a session");
    await expect.poll(() => turnKeys().length, slow).toBe(turnsBefore + 1);
    expect(turnKeys().at(-1)).toBe(accessKey);

    await page.reload();
    const afterReload = turnKeys().length;
    await sendMessage(opened, "Still signed in?");
    await expect.poll(() => turnKeys().length, slow).toBe(afterReload + 1);
    expect(await page.getByRole("dialog", { name: "Sign In Required" }).count()).toBe(0);
  });

  it("refreshes an expired access token silently at start", async () => {
    const opened = await open();
    const now = Math.floor(Date.now() / 1000);
    await seedStoredSignIn(opened, {
      secrets: { auth_access_token: "at-stale", auth_access_key: "ak-stale", auth_refresh_token: "rt-stale" },
      accessExpiresAt: now - 60,
      refreshExpiresAt: now + 86_400,
      user: { user_id: "u-ada", user_name: "Ada" },
    });
    await signIn.setReply({ ...TOKENS, access_key: "ak-refreshed-1" });
    const refreshesBefore = signIn.tokenRequests().filter((fields) => fields.some(([k, v]) => k === "grant_type" && v === "refresh_token")).length;
    await opened.page.reload();
    await expect.poll(async () => (await opened.bridgeCall("load_interface_credentials", {})).value, slow)
      .toMatchObject({ auth_access_key: "ak-refreshed-1", auth_refresh_token: TOKENS.refresh_token });
    const refreshes = signIn.tokenRequests().filter((fields) => fields.some(([k, v]) => k === "grant_type" && v === "refresh_token"));
    expect(refreshes.length - refreshesBefore).toBe(1);
    expect(refreshes.at(-1)).toContainEqual(["refresh_token", "rt-stale"]);
    expect(opened.pageCalls.filter((c) => c.command === "start_chat")).toEqual([]);
    expect(await opened.page.getByRole("dialog", { name: "Sign In Required" }).count()).toBe(0);
  });

  it("hands the start address to the core's opener in the desktop window, where the test is the browser", async () => {
    const opened = await open(core, true);
    const before = opener.opened().length;
    await startSignIn(opened);
    await opened.page.getByRole("dialog", { name: "Waiting for Authorization" }).getByText("Complete account authorization in your browser.").waitFor();
    await expect.poll(() => opener.opened().length, slow).toBe(before + 1);
    const startUrl = opener.opened().at(-1)!;
    expect(startUrl).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${loopbackPort}/`));
    const landing = await fetch(startUrl);
    expect(landing.status).toBe(200);
    await opened.page.getByText("Signed in successfully").waitFor(slow);
  });

  it("cancels a waiting sign-in in the core and shows no failure", async () => {
    const opened = await open(core, true);
    const before = opener.opened().length;
    await startSignIn(opened);
    const waiting = opened.page.getByRole("dialog", { name: "Waiting for Authorization" });
    await expect.poll(() => opener.opened().length, slow).toBe(before + 1);
    await waiting.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => opened.pageCalls.filter((c) => c.command === "cancel_oauth_loopback_login").length, slow).toBe(1);
    await expect.poll(() => waiting.count()).toBe(0);
    // The core's "cancelled" result brings no dialog.
    await expect.poll(() => opened.pageCalls.find((c) => c.command === "cancel_oauth_loopback_login")?.answer?.ok, slow).toBe(true);
    expect(await opened.page.getByRole("alertdialog").count()).toBe(0);
  });

  it("shows the preparation failure with the core text when the loopback port is taken", async () => {
    const holder: Server = createServer();
    await new Promise<void>((resolve, reject) => holder.once("error", reject).listen(loopbackPort, "127.0.0.1", resolve));
    try {
      const opened = await open();
      await startSignIn(opened);
      const failure = opened.page.getByRole("alertdialog", { name: "Sign-in Preparation Failed" });
      await failure.getByText("Unable to start the local authorization service.", { exact: false }).waitFor(slow);
      await failure.getByText(`Unable to start local OAuth callback on http://127.0.0.1:${loopbackPort}`, { exact: false }).waitFor();
      expect(await opened.page.getByRole("dialog", { name: "Waiting for Authorization" }).count()).toBe(0);
      await failure.getByRole("button", { name: "Got It" }).click();
      await expect.poll(() => failure.count()).toBe(0);
    } finally {
      await new Promise<void>((resolve) => holder.close(() => resolve()));
    }
  });

  it("shows the timed-out failure when the core gives the attempt up", async () => {
    // A twentieth of the time: the attempt lives 15 s, long enough for a loaded machine to open the page first.
    const quick = teardown.add(await startCore({ env: { ...coreEnv, OSTREL_TEST_TIME_SCALE: "0.05" } }));
    const opened = await open(quick, true);
    await startSignIn(opened);
    const failure = opened.page.getByRole("alertdialog", { name: "Authorization Timed Out" });
    await failure.getByText("This account authorization timed out. Confirm, then sign in again.").waitFor(slow);
    await failure.getByText("Authorization timed out. Please try again.").waitFor();
    await quick.stop();
  });

  it("ends the wait at the attempt's time-out when nothing answers at the sign-in service, with Cancel offered", async () => {
    // The sign-in service accepts connections and never answers; the browser is sent there and hangs.
    const held: Socket[] = [];
    const silent: Server = createServer((socket) => void held.push(socket));
    await new Promise<void>((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const silentUrl = `http://127.0.0.1:${(silent.address() as { port: number }).port}`;
    try {
      // A twentieth of the time: the attempt lives 15 s, long enough for a loaded machine to open the page first.
      const quick = teardown.add(await startCore({
        env: { ...coreEnv, OSTREL_REGION_US_AUTH_SERVER_DOMAIN: silentUrl, OSTREL_TEST_TIME_SCALE: "0.05" },
      }));
      const opened = await open(quick, true);
      const before = opener.opened().length;
      await startSignIn(opened);
      const waiting = opened.page.getByRole("dialog", { name: "Waiting for Authorization" });
      await waiting.waitFor();
      expect(await waiting.getByRole("button", { name: "Cancel" }).isEnabled()).toBe(true);
      await expect.poll(() => opener.opened().length, slow).toBe(before + 1);
      const tab = await browser.newPage();
      void tab.goto(opener.opened().at(-1)!, { timeout: 60_000 }).catch(() => undefined);
      // A connection to the listener that never sends a request, as a browser's pre-connection.
      const idle = connect(loopbackPort, "127.0.0.1");
      idle.on("error", () => undefined);
      try {
        await expect.poll(() => held.length, slow).toBeGreaterThan(0);
        const failure = opened.page.getByRole("alertdialog", { name: "Authorization Timed Out" });
        await failure.getByText("Authorization timed out. Please try again.").waitFor(slow);
        expect(await waiting.count()).toBe(0);
      } finally {
        idle.destroy();
        await tab.close();
      }
      await quick.stop();
    } finally {
      held.forEach((socket) => socket.destroy());
      await new Promise<void>((resolve) => silent.close(() => resolve()));
    }
  });

  it("offers no sign-in where the region has no sign-in addresses", async () => {
    const shipped = teardown.add(await startCore({ env: { ...opener.env } }));
    const opened = await open(shipped);
    await sendMessage(opened, "Hello there");
    await opened.page.getByText("not available in this build", { exact: false }).first().waitFor(slow);
    expect(await opened.page.getByRole("dialog", { name: "Sign In Required" }).count()).toBe(0);
    expect(opened.pageCalls.filter((c) => c.command === "start_oauth_loopback_login")).toEqual([]);
    await shipped.stop();
  });
});
