// A page open from before its core started again, as a person who restarted
// the core by hand meets it: the new core listens on the same port with a new
// token and refuses the page's old one. The page says so in words instead of
// reconnecting for ever, and the new address pasted into the same tab (which
// changes only the fragment) is used without a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const wait = { timeout: 60_000 };
const LOST = "The connection to the Ostrel core was lost. Reconnecting…";
const REFUSED = "The Ostrel core no longer accepts this page's address";

describe("a page across a restart of its core", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble([
      { text: "Before the restart.", for_stream: true },
      { text: "After the restart.", for_stream: true },
      { text: "{}", for_stream: false, repeat: 20 },
    ]));
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  const status = (page: Page) => page.locator(".connection-status");

  it("says that the core refused the page's old address, and takes the new one pasted into the tab", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await sendMessage(opened, "Before the restart");
    await page.getByText("Before the restart.").waitFor(wait);
    const oldAddress = page.url();
    // Marks this document: a reload would start another.
    await page.evaluate(() => Object.assign(window, { sameDocument: true }));

    await core.restart({
      samePort: true,
      newToken: true,
      whileDown: () => status(page).getByText(LOST).waitFor(wait),
    });
    // The new core closes the socket of the old token: the page says so, once, and stops trying.
    const refused = status(page).getByText(REFUSED, { exact: false });
    await refused.waitFor(wait);
    expect(await status(page).getAttribute("role")).toBe("alert");
    expect(await status(page).getByText(LOST).count()).toBe(0);

    // The new address differs in its fragment only: the tab goes to it without loading the page again.
    const newAddress = core.pageUrl();
    expect(newAddress.split("#")[0]).toBe(oldAddress.split("#")[0]);
    expect(newAddress).not.toBe(oldAddress);
    await page.goto(newAddress);
    await expect.poll(() => status(page).count(), wait).toBe(0);
    expect(await page.evaluate(() => (window as { sameDocument?: boolean }).sameDocument)).toBe(true);

    // The page works with the new core: the core's credential store lived in memory, so the key is given again.
    await useDoubleAsOwnEndpoint(opened, double);
    await sendMessage(opened, "After the restart");
    await page.getByText("After the restart.").waitFor(wait);
    expect(opened.problems.pageErrors).toEqual([]);
    expect(opened.problems.policyViolations).toEqual([]);
  }, 180_000);
});
