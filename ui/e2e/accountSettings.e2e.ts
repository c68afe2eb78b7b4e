// The settings' account block and API key against the real core and the
// account double: a saved key is checked at "/oauth/userinfo" with that key
// alone, then pushed into the core, shown as "API Key Mode" with its company
// and usage, and carried by the next turn; a refused key changes nothing;
// "Clear" pushes null; signing out removes the key too. The shortcut
// recorder stores what it records in the preferences file.
import { readFileSync } from "node:fs";
import { createServer, type AddressInfo } from "node:net";
import path from "node:path";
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
const KEY = "qk-e2e-4b8d";
const KEY_USER = { user_id: "k-1", company_id: "c-9", user_name: "Key User", company_name: "Keyco Ltd" };

async function openSettings(opened: OpenedPage) {
  const entry = opened.page.locator(".settings-entry");
  if ((await entry.getAttribute("aria-expanded")) !== "true") await entry.click();
  return opened.page.getByRole("dialog", { name: "Settings" });
}

describe("the account settings", () => {
  const teardown = new Teardown();
  let browser: Browser;
  let llm: LlmDouble;
  let signIn: OAuthDouble;
  let account: ServiceDouble;
  let core: Core;

  beforeAll(async () => {
    llm = teardown.add(await startLlmDouble([{ text: "Keyed answer.", for_stream: true, repeat: 20 }, { text: "{}", for_stream: false, repeat: 200 }]));
    signIn = teardown.add(await startOAuthDouble());
    account = teardown.add(await startServiceDouble());
    account.route("GET /oauth/usage", { status: 200, body: { status: true, data: { daily_spend: 12.5, daily_spend_limit: 100 } } });
    core = teardown.add(await startCore({ env: { ...modelDoubleEnv(llm), ...signIn.env, OSTREL_REGION_US_CONNECT_DOMAIN: account.baseUrl } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  const open = async (asDesktopWindow = false) => {
    const opened = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow }));
    await opened.bridgeCall("clear_interface_credentials", {});
    await opened.page.reload();
    return opened;
  };
  const turnKeys = () =>
    llm.requests().filter((r) => r.path.endsWith("/chat/completions") && (r.body as { stream?: boolean })?.stream === true)
      .map((r) => r.headers?.["x-quillop-api-key"]);
  const keySyncs = (opened: OpenedPage) => opened.pageCalls.filter((c) => c.command === "sync_quillop_api_key").map((c) => c.args);

  async function saveKey(opened: OpenedPage, key: string) {
    const panel = await openSettings(opened);
    await panel.getByRole("button", { name: "Use Quillop API Key" }).click();
    const dialog = opened.page.getByRole("dialog", { name: "Use Quillop API Key" });
    await dialog.getByLabel("API Key").fill(key);
    await dialog.getByRole("button", { name: "Save" }).click();
    return dialog;
  }

  it("checks a saved key with that key alone, pushes it into the core, shows it and sends with it", async () => {
    account.route("GET /oauth/userinfo", { status: 200, body: { status: true, data: KEY_USER } });
    const opened = await open();
    const before = account.requests().length;
    const dialog = await saveKey(opened, `  ${KEY} `);
    await opened.page.getByText("API Key saved successfully").waitFor(slow);
    await expect.poll(() => dialog.count()).toBe(0);
    const checks = account.requests().slice(before).filter((r) => r.path === "/oauth/userinfo");
    expect(checks).toHaveLength(1);
    expect(checks[0].headers.apikey).toBe(KEY);
    expect(checks[0].headers.authorization).toBeUndefined();
    await expect.poll(() => keySyncs(opened).at(-1), slow).toEqual({ quillopApiKey: KEY });

    const panel = await openSettings(opened);
    await panel.getByText("API Key Mode").waitFor();
    await panel.getByText("Company Info").waitFor();
    await panel.getByText("Keyco Ltd").waitFor();
    await panel.getByText("12.5/100").waitFor(slow);
    expect(await panel.getByRole("button", { name: "Sign in with Quillop Account" }).count()).toBe(0);
    await panel.getByRole("button", { name: "Manage Quillop API Key" }).waitFor();
    const usage = account.requests().filter((r) => r.path === "/oauth/usage").at(-1);
    expect(usage?.headers.apikey).toBe(KEY);
    // The key is in the core's credential store, never in local storage.
    expect(await opened.page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain(KEY);
    expect((await opened.bridgeCall("load_interface_credentials", {})).value).toMatchObject({ auth_quillop_api_key: KEY });

    await opened.page.keyboard.press("Escape");
    const turns = turnKeys().length;
    await sendMessage(opened, "Answer with my key");
    await expect.poll(() => turnKeys().length, slow).toBe(turns + 1);
    expect(turnKeys().at(-1)).toBe(KEY);

    // "Clear" pushes null into the core and the entry reads "Use" again.
    const again = await openSettings(opened);
    await again.getByRole("button", { name: "Manage Quillop API Key" }).click();
    await opened.page.getByRole("dialog", { name: "Use Quillop API Key" }).getByRole("button", { name: "Clear" }).click();
    await expect.poll(() => keySyncs(opened).at(-1), slow).toEqual({ quillopApiKey: null });
    await expect.poll(async () => ((await opened.bridgeCall("load_interface_credentials", {})).value as Record<string, unknown>).auth_quillop_api_key, slow).toBeNull();
    const after = await openSettings(opened);
    await after.getByRole("button", { name: "Use Quillop API Key" }).waitFor();
    await after.getByRole("button", { name: "Sign in with Quillop Account" }).waitFor();
  });

  it("shows the refusal of a key the account service refuses and changes nothing", async () => {
    account.route("GET /oauth/userinfo", { status: 401, body: { status: false, message: "invalid api key" } });
    const opened = await open();
    const dialog = await saveKey(opened, "qk-refused");
    await dialog.getByText("Invalid API Key. Please check and try again.").waitFor(slow);
    expect(keySyncs(opened).map((args) => args?.quillopApiKey)).not.toContain("qk-refused");
    expect(((await opened.bridgeCall("load_interface_credentials", {})).value as Record<string, unknown>).auth_quillop_api_key).toBeNull();
  });

  it("says an account service that nothing answers is a network fault, not a refused key", async () => {
    // A loopback port taken and given back: nothing listens there.
    const holder = createServer();
    await new Promise<void>((resolve) => holder.listen(0, "127.0.0.1", resolve));
    const port = (holder.address() as AddressInfo).port;
    await new Promise<void>((resolve) => holder.close(() => resolve()));
    const offline = teardown.add(await startCore({ env: { ...modelDoubleEnv(llm), ...signIn.env, OSTREL_REGION_US_CONNECT_DOMAIN: `http://127.0.0.1:${port}` } }));
    const opened = teardown.add(await openPage(browser, offline));
    const dialog = await saveKey(opened, "qk-offline");
    await dialog.getByText("Network issue. Check your connection and try again.").waitFor(slow);
    expect(await dialog.getByText("Invalid API Key", { exact: false }).count()).toBe(0);
    expect(keySyncs(opened).map((args) => args?.quillopApiKey)).not.toContain("qk-offline");
    await offline.stop();
  });

  // The shortcut belongs to the desktop window: a page in a browser offers no recorder.
  it("records Shift+A as the show/hide shortcut, registered with the shell and kept in config.json", async () => {
    const opened = await open(true);
    const panel = await openSettings(opened);
    const box = panel.getByRole("button", { name: "Global Shortcut (Show/Hide)" });
    await box.getByText("Click to set shortcut").waitFor(slow);
    await box.click();
    await box.getByText("Press shortcut (Esc to cancel, Backspace to clear)").waitFor();
    // A key without a modifier records nothing.
    await opened.page.keyboard.press("a");
    await box.getByText("Press shortcut (Esc to cancel, Backspace to clear)").waitFor();
    await opened.page.keyboard.press("Shift+A");
    await box.getByText("⇧ A").waitFor(slow);
    const stored = () => JSON.parse(readFileSync(path.join(core.home, ".ostrel", "config.json"), "utf8")).global_shortcut;
    await expect.poll(stored, slow).toBe("Shift+A");
    await expect.poll(async () => (await opened.bridgeCall("plugin:global-shortcut|is_registered", { shortcut: "Shift+A" })).value, slow).toBe(true);
    // Backspace clears it.
    await box.click();
    await opened.page.keyboard.press("Backspace");
    await expect.poll(stored, slow).toBeNull();
    await expect.poll(async () => (await opened.bridgeCall("plugin:global-shortcut|is_registered", { shortcut: "Shift+A" })).value, slow).toBe(false);
  });

  it("removes the key too when the signed-in user signs out", async () => {
    const opened = await open();
    const now = Math.floor(Date.now() / 1000);
    await seedStoredSignIn(opened, {
      secrets: { auth_access_token: "at-s", auth_access_key: "ak-s", auth_refresh_token: "rt-s", auth_quillop_api_key: KEY },
      accessExpiresAt: now + 3600,
      refreshExpiresAt: now + 86_400,
      user: { user_id: "u-1", user_name: "Ada", company_name: "Acme" },
    });
    await opened.page.reload();
    const panel = await openSettings(opened);
    await panel.getByText("User Info").waitFor(slow);
    await panel.getByText("Ada").waitFor();
    await panel.getByRole("button", { name: "Sign out" }).click();
    await expect.poll(async () => (await opened.bridgeCall("load_interface_credentials", {})).value, slow).toMatchObject({
      auth_access_token: null, auth_quillop_api_key: null,
    });
    await expect.poll(() => keySyncs(opened).at(-1), slow).toEqual({ quillopApiKey: null });
    await expect.poll(() => opened.pageCalls.filter((c) => c.command === "sync_quillop_access_key").at(-1)?.args, slow).toEqual({ quillopAccessKey: null });
    await panel.getByRole("button", { name: "Sign in with Quillop Account" }).waitFor(slow);
  });
});
