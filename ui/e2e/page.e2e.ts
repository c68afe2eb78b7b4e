// The built page as the core serves it, in headless Chromium.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { Teardown } from "./support/teardown";

describe("the page served by the core", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    const double = teardown.add(await startLlmDouble());
    core = teardown.add(await startCore({ env: modelDoubleEnv(double) }));
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  async function open(): Promise<OpenedPage> {
    return teardown.add(await openPage(browser, core));
  }

  it("loads under the strict policy with nothing refused, thrown or failed", async () => {
    const opened = await open();
    const { page } = opened;

    const policy = opened.document?.headers()["content-security-policy"] ?? "";
    expect(opened.document?.status()).toBe(200);
    expect(policy).toContain("script-src 'self'");
    expect(policy).toContain(`ws://127.0.0.1:${core.port}`);

    // Rendered, and every call the page made at start answered by the core.
    await page.locator("#root > *").first().waitFor();
    await expect
      .poll(() => opened.pageCalls.length > 0 && opened.pageCalls.every((call) => call.answer), { timeout: 30_000 })
      .toBe(true);
    const refused = opened.pageCalls.filter((call) => !call.answer?.ok);
    expect(refused, JSON.stringify(opened.pageCalls)).toEqual([]);
    expectNoProblems(opened);
  });

  it("shows the interface at a deep unknown path, and answers a missing file with 404, not the page", async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const failed: string[] = [];
      page.on("requestfailed", (request) => failed.push(request.url()));
      page.on("response", (response) => response.status() >= 400 && failed.push(`${response.status()} ${response.url()}`));
      const deep = core.pageUrl().replace("/#", "/settings/nowhere#");
      expect((await page.goto(deep))?.status()).toBe(200);
      await page.locator("#root > *").first().waitFor();
      expect(failed).toEqual([]);
      for (const missing of ["/settings/assets/index-missing.js", "/assets/missing.css", "/favicon2.ico"]) {
        const answer = await fetch(`http://127.0.0.1:${core.port}${missing}`);
        expect(answer.status, missing).toBe(404);
        expect(answer.headers.get("content-type") ?? "", missing).not.toContain("text/html");
      }
    } finally {
      await context.close();
    }
  });

  it("answers a command over the page's bridge", async () => {
    const opened = await open();
    const paths = await opened.bridgeCall("get_app_paths");
    expect(paths.ok, paths.error).toBe(true);
    expect(JSON.stringify(paths.value)).toContain(core.home);

    const unknown = await opened.bridgeCall("no_such_command");
    expect(unknown).toMatchObject({ ok: false, error: "Command no_such_command not found" });
  });

  it("sees a refused inline script as a policy violation", async () => {
    // Shows the watch above would catch a page that breaks the policy.
    const opened = await open();
    const ran = await opened.page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.body.append(script);
      return (window as unknown as { inlineRan?: boolean }).inlineRan === true;
    });
    expect(ran).toBe(false);
    await expect.poll(() => opened.problems.policyViolations.length).toBeGreaterThan(0);
  });
});
