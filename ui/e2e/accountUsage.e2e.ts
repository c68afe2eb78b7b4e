// The day's usage against the real core and a loopback account service: with
// a stored session the page asks "/oauth/usage" with the access key at start
// and a minute later; an authorisation envelope makes one refresh at the
// sign-in server and one retry with the new key.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startOAuthDouble, type OAuthDouble } from "./support/oauthDouble";
import { seedSignIn } from "./support/seed";
import { startServiceDouble, type ServiceDouble } from "./support/serviceDouble";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };

async function seedSession(opened: OpenedPage, accessKey: string): Promise<void> {
  // From an empty store: a page that finds an earlier test's session without its expiry signs it out at start.
  await opened.bridgeCall("clear_interface_credentials", {});
  await opened.page.reload();
  await seedSignIn(opened, accessKey);
  await opened.page.reload();
}

describe("usage from the account service", () => {
  const teardown = new Teardown();
  let browser: Browser;
  let account: ServiceDouble;
  let signIn: OAuthDouble;
  let core: Core;
  const usageKeys = () => account.requests().filter((r) => r.path === "/oauth/usage").map((r) => r.headers.apikey);

  beforeAll(async () => {
    account = teardown.add(await startServiceDouble());
    signIn = teardown.add(await startOAuthDouble());
    core = teardown.add(await startCore({ env: { ...signIn.env, OSTREL_REGION_US_CONNECT_DOMAIN: account.baseUrl } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("polls with the access key at start and after a minute of page clock", async () => {
    account.route("GET /oauth/usage", { status: 200, body: { status: true, data: { daily_spend: 1, daily_spend_limit: 10 } } });
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    await seedSession(opened, "ak-usage");
    await expect.poll(() => usageKeys().filter((key) => key === "ak-usage").length, slow).toBe(1);
    const [first] = account.requests().filter((r) => r.path === "/oauth/usage");
    expect(first.headers).toMatchObject({ "x-quillop-from": "ostrel-desktop", accept: "application/json" });
    expect(first.headers.authorization).toBeUndefined();
    await opened.page.clock.runFor(60_000);
    await expect.poll(() => usageKeys().filter((key) => key === "ak-usage").length, slow).toBe(2);
    await opened.close();
  });

  it("refreshes once and retries once after an authorisation envelope to the access key", async () => {
    account.route("GET /oauth/usage", { status: 200, body: { status: false, error_code: 30401 } }, { status: 200, body: { data: { daily_spend: 2 } } });
    await signIn.setReply({ access_token: "at-new", access_key: "ak-new", refresh_token: "rt-new", expires_in: 3600, refresh_token_expires_in: 86_400 });
    const refreshesBefore = signIn.tokenRequests().length;
    const opened = teardown.add(await openPage(browser, core));
    const before = usageKeys().length;
    await seedSession(opened, "ak-old");
    await expect.poll(() => usageKeys().slice(before), slow).toEqual(["ak-old", "ak-new"]);
    // The sign-in double reports what it received on its own output, a moment after answering.
    await expect.poll(() => signIn.tokenRequests().length - refreshesBefore, slow).toBe(1);
    expect(opened.pageCalls.filter((c) => c.command === "refresh_oauth_token")).toHaveLength(1);
  });
});
