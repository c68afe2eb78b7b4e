// The interface's stored credentials against the real core (its credential
// store in memory): the secret entries come back from the core after a
// reload and never sit in local storage; a stored session lets a message be
// sent; an expired access token is refreshed at the sign-in server at start,
// and the next turn carries the new key; a turn the gateway refuses with 401
// is sent again once after a forced refresh; a session whose refresh token
// has expired is cleared everywhere at start, and the next message asks for
// sign-in and never reaches the model.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { startOAuthDouble, type OAuthDouble } from "./support/oauthDouble";
import { seedStoredSignIn } from "./support/seed";
import { startServiceDouble, type ServiceDouble } from "./support/serviceDouble";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const SECRETS = { auth_access_token: "at-e2e-1f9c", auth_access_key: "ak-e2e-77d2", auth_refresh_token: "rt-e2e-a0b4" };

async function seedSession(opened: OpenedPage, expiries: { access: number; refresh: number }): Promise<void> {
  // From an empty store: a page that finds an earlier test's session without its expiry signs it out at start.
  await opened.bridgeCall("clear_interface_credentials", {});
  await opened.page.reload();
  await seedStoredSignIn(opened, { secrets: SECRETS, accessExpiresAt: expiries.access, refreshExpiresAt: expiries.refresh, user: { user_id: "u-1", user_name: "Ada" } });
  await opened.page.reload();
}

const localEntries = (opened: OpenedPage) =>
  opened.page.evaluate(() => Object.fromEntries(Object.keys(localStorage).filter((k) => k.startsWith("auth_")).map((k) => [k, localStorage.getItem(k)])));
const allLocalText = (opened: OpenedPage) => opened.page.evaluate(() => JSON.stringify({ ...localStorage }));

describe("stored credentials in the interface", () => {
  const teardown = new Teardown();
  let browser: Browser;
  let core: Core;
  let double: LlmDouble;
  let signIn: OAuthDouble;
  let account: ServiceDouble;

  beforeAll(async () => {
    double = teardown.add(
      await startLlmDouble([
        { status: 401, body: { error: { message: "Unauthorized" } }, for_stream: true, for_body_containing: "refused-once" },
        { status: 401, body: { error: { message: "Unauthorized" } }, for_stream: true, for_body_containing: "refused-twice", repeat: 2 },
        { text: "Hello Ada.", for_stream: true, repeat: 20 },
        { text: "{}", for_stream: false, repeat: 200 },
      ]),
    );
    signIn = teardown.add(await startOAuthDouble());
    account = teardown.add(await startServiceDouble());
    account.route("GET /oauth/userinfo", { status: 200, body: { status: true, data: { user_id: "u-1", user_name: "Ada" } } });
    core = teardown.add(await startCore({ env: { ...modelDoubleEnv(double), ...signIn.env, OSTREL_REGION_US_CONNECT_DOMAIN: account.baseUrl } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("brings a stored session back after a reload and sends with it, no secret in local storage", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const now = Math.floor(Date.now() / 1000);
    await seedSession(opened, { access: now + 3600, refresh: now + 86_400 });
    await sendMessage(opened, "Hi there");
    await expect.poll(() => opened.pageCalls.filter((c) => c.command === "start_chat").length, slow).toBe(1);
    await opened.page.getByText("Hello Ada.").first().waitFor(slow);
    const text = await allLocalText(opened);
    for (const secret of Object.values(SECRETS)) expect(text).not.toContain(secret);
    const loaded = await opened.bridgeCall("load_interface_credentials", {});
    expect(loaded.value).toMatchObject(SECRETS);
  });

  const turnKeys = () =>
    double.requests().filter((r) => r.path.endsWith("/chat/completions") && (r.body as { stream?: boolean })?.stream === true)
      .map((r) => r.headers?.["x-quillop-api-key"]);

  it("refreshes an expired access token at start, and the next turn carries the new key", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const now = Math.floor(Date.now() / 1000);
    await signIn.setReply({ access_token: "at-fresh-1", access_key: "ak-fresh-1", refresh_token: "rt-fresh-1", expires_in: 3600, refresh_token_expires_in: 86_400 });
    const refreshesBefore = signIn.tokenRequests().length;
    const turnsBefore = turnKeys().length;
    await seedSession(opened, { access: now - 60, refresh: now + 86_400 });
    await expect.poll(() => signIn.tokenRequests().length, slow).toBe(refreshesBefore + 1);
    await sendMessage(opened, "Good morning");
    // The page opens on the earlier conversation, whose answer is on screen already: the turn is what counts.
    await expect.poll(() => turnKeys().length, slow).toBe(turnsBefore + 1);
    const refreshes = signIn.tokenRequests().slice(refreshesBefore);
    expect(refreshes).toEqual([[["client_id", "ostrel-e2e-client"], ["grant_type", "refresh_token"], ["refresh_token", SECRETS.auth_refresh_token]]]);
    // The stored key reaches the core at start, the refreshed one right after.
    const syncs = opened.pageCalls.filter((c) => c.command === "sync_quillop_access_key").map((c) => c.args);
    expect(syncs.at(-1)).toEqual({ quillopAccessKey: "ak-fresh-1" });
    expect(turnKeys().slice(turnsBefore)).toEqual(["ak-fresh-1"]);
    const loaded = await opened.bridgeCall("load_interface_credentials", {});
    expect(loaded.value).toMatchObject({ auth_access_token: "at-fresh-1", auth_access_key: "ak-fresh-1", auth_refresh_token: "rt-fresh-1" });
    expect(await allLocalText(opened)).not.toContain("fresh-1");
  });

  it("sends a turn the gateway refused with 401 once more after a forced refresh", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const now = Math.floor(Date.now() / 1000);
    await seedSession(opened, { access: now + 3600, refresh: now + 86_400 });
    await signIn.setReply({ access_token: "at-fresh-2", access_key: "ak-fresh-2", refresh_token: "rt-fresh-2", expires_in: 3600, refresh_token_expires_in: 86_400 });
    const refreshesBefore = signIn.tokenRequests().length;
    const turnsBefore = turnKeys().length;
    await sendMessage(opened, "Answer this, refused-once");
    await expect.poll(() => turnKeys().length, slow).toBe(turnsBefore + 2);
    await opened.page.getByText("Hello Ada.").first().waitFor(slow);
    expect(signIn.tokenRequests().length - refreshesBefore).toBe(1);
    expect(turnKeys().slice(turnsBefore)).toEqual([SECRETS.auth_access_key, "ak-fresh-2"]);
    expect(opened.pageCalls.filter((c) => c.command === "start_chat")).toHaveLength(2);
  });

  it("refreshes once and repeats once for a turn the gateway refuses twice, then says the sign-in is invalid", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const now = Math.floor(Date.now() / 1000);
    await seedSession(opened, { access: now + 3600, refresh: now + 86_400 });
    await signIn.setReply({ access_token: "at-fresh-3", access_key: "ak-fresh-3", refresh_token: "rt-fresh-3", expires_in: 3600, refresh_token_expires_in: 86_400 });
    const refreshesBefore = signIn.tokenRequests().length;
    const turnsBefore = turnKeys().length;
    await sendMessage(opened, "Answer this, refused-twice");
    await opened.page.getByText("Your sign-in state or API key is invalid.", { exact: false }).first().waitFor(slow);
    expect(signIn.tokenRequests().length - refreshesBefore).toBe(1);
    expect(turnKeys().slice(turnsBefore)).toEqual([SECRETS.auth_access_key, "ak-fresh-3"]);
    expect(opened.pageCalls.filter((c) => c.command === "start_chat")).toHaveLength(2);
  });

  it("clears a session whose refresh token expired at start; the next message asks for sign-in and never reaches the model", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const now = Math.floor(Date.now() / 1000);
    await seedSession(opened, { access: now - 60, refresh: now - 10 });
    const before = double.requests().length;
    const cleared = { auth_access_token: null, auth_access_key: null, auth_refresh_token: null, auth_quillop_api_key: null, auth_token: null };
    await expect.poll(async () => (await opened.bridgeCall("load_interface_credentials", {})).value, slow).toEqual(cleared);
    await expect.poll(() => localEntries(opened), slow).toEqual({});
    await sendMessage(opened, "Are you there?");
    await opened.page.getByRole("dialog", { name: "Sign In Required" }).waitFor(slow);
    expect(opened.pageCalls.filter((c) => c.command === "start_chat")).toEqual([]);
    expect(double.requests().length).toBe(before);
  });
});
