// The remote configuration against the real core: the page downloads the
// region's file from a loopback double (headers, no credential, the time in
// `t`), pushes it into the core, lists its models in the composer's menu, and
// sends a chosen model as the turn's model; the region "cn" fetches its own file.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedStoredSignIn } from "./support/seed";
import { startServiceDouble, type ServiceDouble } from "./support/serviceDouble";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const US_FILE = "/config_file/remote_config_quillop.json";
const CN_FILE = "/config_file/remote_config_korvanta.json";
const MODELS = {
  chat_models: [
    { id: "zeta-gpt-4o", name: "Zeta", max_tokens: 8000, budget_tokens: 200000 },
    { id: "alpha-claude", name: "Alpha", max_tokens: 8000, budget_tokens: 200000 },
  ],
};

const fileGets = (double: ServiceDouble, path: string) => double.requests().filter((r) => r.method === "GET" && r.path === path);

async function seedSession(opened: OpenedPage): Promise<void> {
  const now = Math.floor(Date.now() / 1000);
  await seedStoredSignIn(opened, {
    secrets: { auth_access_token: "at-rc", auth_access_key: "ak-rc", auth_refresh_token: "rt-rc" },
    accessExpiresAt: now + 3600,
    refreshExpiresAt: now + 86_400,
    user: { user_id: "u-1", user_name: "Ada" },
  });
  await opened.page.reload();
}

describe("remote configuration and the model menu", () => {
  const teardown = new Teardown();
  let browser: Browser;
  let files: ServiceDouble;
  let llm: LlmDouble;
  let core: Core;

  beforeAll(async () => {
    files = teardown.add(await startServiceDouble());
    files.route(`GET ${US_FILE}`, { status: 200, body: MODELS });
    files.route(`GET ${CN_FILE}`, { status: 200, body: { chat_models: [] } });
    llm = teardown.add(await startLlmDouble([{ text: "Picked.", for_stream: true, repeat: 20 }, { text: "{}", for_stream: false, repeat: 200 }]));
    core = teardown.add(await startCore({ env: { ...modelDoubleEnv(llm), OSTREL_REGION_US_DOWNLOAD_DOMAIN: files.baseUrl, OSTREL_REGION_CN_DOWNLOAD_DOMAIN: files.baseUrl } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("downloads the file once at start with the common headers only and lists its models after Auto", async () => {
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    await expect.poll(() => fileGets(files, US_FILE).length, slow).toBe(1);
    const [get] = fileGets(files, US_FILE);
    expect(get.query.t).toMatch(/^\d{13}$/u);
    expect(get.headers).toMatchObject({ accept: "application/json", "x-quillop-from": "ostrel-desktop", "x-requested-with": "XMLHttpRequest" });
    expect(typeof get.headers["x-signature-id"]).toBe("string");
    expect(get.headers.apikey).toBeUndefined();
    expect(get.headers.authorization).toBeUndefined();
    await expect.poll(async () => (await opened.bridgeCall("get_remote_config_chat_models")).value, slow).toEqual(MODELS.chat_models);

    await opened.page.getByRole("button", { name: "Model", exact: true }).click();
    expect(await opened.page.locator(".model-menu-list .model-name").allInnerTexts()).toEqual(["Auto", "Zeta", "Alpha"]);
    expect(await opened.page.locator(".model-menu-list .model-vendor-icon").evaluateAll((icons) => icons.map((i) => i.getAttribute("data-vendor"))))
      .toEqual(["auto", "openai", "anthropic"]);
    await opened.page.keyboard.press("Escape");

    await opened.page.clock.runFor(600_000);
    await expect.poll(() => fileGets(files, US_FILE).length, slow).toBe(2);
    expect(opened.problems.policyViolations).toEqual([]);
  });

  it("sends the chosen model as the turn's model", async () => {
    const opened = teardown.add(await openPage(browser, core));
    await seedSession(opened);
    await opened.page.getByRole("button", { name: "Model", exact: true }).click();
    await opened.page.getByRole("menuitemradio", { name: /Alpha/u }).click();
    const before = llm.requests().length;
    await sendMessage(opened, "Which model?");
    await expect
      .poll(() => llm.requests().slice(before).filter((r) => (r.body as { stream?: boolean })?.stream === true).length, slow)
      .toBeGreaterThan(0)
      .catch(async (error: unknown) => {
        throw new Error(`${String(error)}\n${JSON.stringify(opened.pageCalls.filter((c) => c.command === "start_chat"))}\n${JSON.stringify(opened.problems)}\n${JSON.stringify(llm.requests().slice(before).map((r) => r.path))}\n${(await opened.page.locator("body").innerText()).slice(-1500)}`);
      });
    const turn = llm.requests().slice(before).find((r) => (r.body as { stream?: boolean })?.stream === true);
    expect((turn?.body as { model?: string }).model).toBe("alpha-claude");
  });
  it("hides the menu while an own endpoint with a key is configured", async () => {
    const opened = teardown.add(await openPage(browser, core));
    await opened.page.getByRole("button", { name: "Model", exact: true }).waitFor(slow);
    const saved = await opened.bridgeCall("save_custom_llm_endpoint", {
      endpoint: { base_url: `${llm.baseUrl}/v1`, chat_model: "own-chat", multimodal_model: "own-chat", embedding_model: "own-embed" },
      customLlmApikey: "sk-own",
    });
    expect(saved.ok, saved.error).toBe(true);
    const callsBefore = opened.pageCalls.length;
    await opened.page.reload();
    const answered = (command: string) => opened.pageCalls.slice(callsBefore).some((c) => c.command === command && c.answer?.ok);
    await expect.poll(() => answered("get_custom_llm_key_source") && answered("get_remote_config_chat_models"), slow).toBe(true);
    // The page has both answers; one render later the menu would show if it were going to.
    await opened.page.getByPlaceholder("Describe what you'd like to discover").waitFor(slow);
    expect(await opened.page.getByRole("button", { name: "Model", exact: true }).count()).toBe(0);
  });
});

describe("remote configuration of the cn region", () => {
  const teardown = new Teardown();
  afterAll(() => teardown.run());

  it("settles right after start and downloads only the cn file", async () => {
    const files = teardown.add(await startServiceDouble());
    files.route(`GET ${CN_FILE}`, { status: 200, body: { chat_models: [] } });
    files.route(`GET ${US_FILE}`, { status: 200, body: MODELS });
    const core = teardown.add(await startCore({
      env: { OSTREL_DESKTOP_REGION: "cn", OSTREL_REGION_US_DOWNLOAD_DOMAIN: files.baseUrl, OSTREL_REGION_CN_DOWNLOAD_DOMAIN: files.baseUrl },
    }));
    const browser = teardown.add(await launchBrowser());
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    await expect.poll(() => fileGets(files, CN_FILE).length, slow).toBe(1);
    await expect.poll(async () => (await opened.bridgeCall("get_current_auth_env")).value, slow).toBe("cn");
    // Give a second push the chance to go out: a page round trip to the core.
    await opened.bridgeCall("get_remote_config_chat_models");
    expect(fileGets(files, CN_FILE)).toHaveLength(1);
    expect(fileGets(files, US_FILE)).toHaveLength(0);
  }, 180_000);
});

describe("the rate limit of the remote configuration", () => {
  const teardown = new Teardown();
  afterAll(() => teardown.run());

  it("makes the core refuse the second turn of the hour, shown in the rate-limit banner", async () => {
    const files = teardown.add(await startServiceDouble());
    files.route(`GET ${US_FILE}`, { status: 200, body: { rate_limit: { enabled: true, hourly_limit: 1, daily_limit: 100 }, chat_models: [] } });
    const llm = teardown.add(await startLlmDouble([{ text: "First answer.", for_stream: true, repeat: 20 }, { text: "{}", for_stream: false, repeat: 200 }]));
    const core = teardown.add(await startCore({ env: { ...modelDoubleEnv(llm), OSTREL_REGION_US_DOWNLOAD_DOMAIN: files.baseUrl } }));
    const browser = teardown.add(await launchBrowser());
    const opened = teardown.add(await openPage(browser, core));
    await seedSession(opened);
    await expect.poll(() => opened.pageCalls.filter((c) => c.command === "sync_remote_config" && c.answer?.ok).length, slow).toBeGreaterThan(0);
    await sendMessage(opened, "First question");
    await opened.page.getByText("First answer.").first().waitFor(slow);
    await sendMessage(opened, "Second question");
    await opened.page.getByText(/Hourly limit reached\. Try again after \d\d:\d\d\./u).first().waitFor(slow);
  }, 180_000);
});
