// The window by keyboard alone and at every width: Tab never leaves an open
// drawer for what lies behind its backdrop and Escape gives the focus back to
// the entry; Escape on the settings popover gives it back to Settings; the
// permission menu is walked with the arrow keys. A 420-px window and the
// smallest desktop window at 200 % zoom: the sidebar and the composer share
// the width so that both stay usable, and answers with wide tables, code and
// links keep their words whole, scroll in their boxes, are reached by Tab, and
// pass the accessibility scan.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, type OpenPageOptions } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { seedSession } from "./support/seed";
import { seriousFindings } from "./support/axe";
import { Teardown } from "./support/teardown";

const wait = { timeout: 60_000 };

const focusInside = (box: Locator) => box.evaluate((el) => el.contains(document.activeElement));
const isFocused = (target: Locator) => target.evaluate((el) => el === document.activeElement);
const focusedText = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.innerText?.trim() ?? "");

// A wide answer: a table whose header words do not fit the column, a long code line, links inside paragraphs.
const WIDE_ANSWER = [
  "See the [calibration notes](https://example.org/notes) and the [raw data](https://example.org/data) before reading on.",
  "",
  "| Column | Measurement | Uncertainty | Calibration | Instrument | Laboratory | Operator |",
  "|---|---|---|---|---|---|---|",
  "| A | 10.25 | 0.02 | 2026-01-04 | scale-7 | north | Ada |",
  "",
  "```python",
  `values = [${Array.from({ length: 40 }, (_, i) => i * 1.5).join(", ")}]`,
  "```",
].join("\n");

describe("the window by keyboard and at every width", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    try {
      await seedSession(setup, {
        id: "wide-answer",
        title: "Wide answer",
        messages: [{ role: "user", content: "Show me the measurements" }, { role: "assistant", content: WIDE_ANSWER }],
      });
    } finally {
      await setup.close();
    }
  }, 180_000);
  afterAll(() => teardown.run());

  const open = async (options: OpenPageOptions = {}): Promise<OpenedPage> => teardown.add(await openPage(browser, core, undefined, options));

  it.each(["Skills", "MCPs", "Memories", "Automations", "Outputs"])("keeps Tab inside the %s drawer and gives the focus back", async (name) => {
    const opened = await open();
    const { page } = opened;
    const entry = page.locator(".workbench-entry").filter({ hasText: name }).first();
    await entry.waitFor(wait);
    await entry.focus();
    await page.keyboard.press("Enter");
    const panel = page.locator(".drawer-panel");
    await panel.waitFor(wait);
    await expect.poll(() => focusInside(panel), wait).toBe(true);
    // Far more presses than the panel has stops, both ways: never behind the backdrop.
    for (let i = 0; i < 40; ++i) {
      await page.keyboard.press(i % 4 === 3 ? "Shift+Tab" : "Tab");
      expect(await focusInside(panel), `press ${i}: ${await focusedText(page)}`).toBe(true);
    }
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached", ...wait });
    await expect.poll(() => isFocused(entry), wait).toBe(true);
    expectNoProblems(opened);
  });

  it("gives the focus back to Settings when Escape closes its popover", async () => {
    const opened = await open();
    const { page } = opened;
    const settings = page.getByRole("button", { name: "Settings", exact: true });
    await settings.focus();
    await page.keyboard.press("Enter");
    const popover = page.getByRole("dialog", { name: "Settings" });
    await popover.getByRole("button", { name: "English" }).waitFor(wait);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await focusInside(popover)).toBe(true);
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached", ...wait });
    expect(await isFocused(settings)).toBe(true);
    expectNoProblems(opened);
  });

  it("walks the permission menu with the arrow keys and gives the focus back on Escape", async () => {
    const opened = await open();
    const { page } = opened;
    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    const button = page.getByRole("button", { name: "Smart confirm (recommended)", exact: true });
    await button.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await menu.waitFor(wait);
    const item = (name: string) => menu.getByRole("menuitemradio", { name: new RegExp(`^${name}`) });
    // The chosen mode takes the focus; the keys move it, wrapping at both ends.
    const walk: Array<[string | null, string]> = [
      [null, "Smart confirm"], ["ArrowDown", "No prompts in this chat"], ["ArrowDown", "Ask each time"],
      ["ArrowUp", "No prompts in this chat"], ["Home", "Ask each time"], ["ArrowUp", "No prompts in this chat"], ["End", "No prompts in this chat"],
    ];
    for (const [key, expected] of walk) {
      if (key) await page.keyboard.press(key);
      await expect.poll(() => isFocused(item(expected)), wait).toBe(true);
    }
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached", ...wait });
    expect(await isFocused(button)).toBe(true);
    // Enter on an item chooses it and the focus returns to the menu's button, now named by the choice.
    await page.keyboard.press("Enter");
    await menu.waitFor(wait);
    await page.keyboard.press("Home");
    await page.keyboard.press("Enter");
    const chosen = page.getByRole("button", { name: "Ask each time", exact: true });
    await chosen.waitFor(wait);
    expect(await isFocused(chosen)).toBe(true);
    expectNoProblems(opened);
  });

  /** The box of an element in CSS pixels. */
  const box = async (target: Locator) => {
    const found = await target.boundingBox();
    if (!found) throw new Error("no box");
    return found;
  };

  async function checkComposerFits(page: Page) {
    const composer = page.locator("form.composer");
    const field = page.getByRole("textbox", { name: "Message" });
    const form = await box(composer);
    expect((await box(field)).width).toBeGreaterThanOrEqual(200);
    // Every tool of the composer lies inside it, none over the sidebar.
    const sidebar = await box(page.locator(".sidebar"));
    for (const button of await composer.locator(".composer-buttons button:visible").all()) {
      const b = await box(button);
      expect(b.x).toBeGreaterThanOrEqual(form.x - 1);
      expect(b.x + b.width).toBeLessThanOrEqual(form.x + form.width + 1);
      expect(b.x).toBeGreaterThanOrEqual(sidebar.x + sidebar.width - 1);
    }
    // Nothing scrolls sideways.
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
  }

  it.each([
    ["a 420-px window", { viewport: { width: 420, height: 800 } }],
    ["the smallest window at 200 % zoom", { viewport: { width: 490, height: 300 }, deviceScaleFactor: 2 }],
  ] as const)("shares %s between the sidebar and the composer", async (_name, options) => {
    const opened = await open(options);
    const { page } = opened;
    // Narrow, the page starts with the sidebar collapsed: the composer has the width.
    await page.locator(".sidebar.collapsed").waitFor(wait);
    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await page.getByRole("textbox", { name: "Message" }).waitFor(wait);
    await checkComposerFits(page);
    // Expanded, the sidebar lies over the chat column and is whole; the composer keeps its width.
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    const sidebar = page.locator(".sidebar:not(.collapsed)");
    await sidebar.waitFor(wait);
    expect((await box(sidebar)).width).toBeGreaterThanOrEqual(280 - 52);
    const settings = page.getByRole("button", { name: "Settings", exact: true });
    await settings.click();
    await page.getByRole("dialog", { name: "Settings" }).waitFor(wait);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await page.locator(".sidebar.collapsed").waitFor(wait);
    await checkComposerFits(page);
    expectNoProblems(opened);
  });

  it.each([
    ["a 420-px window", { viewport: { width: 420, height: 800 } }],
    ["the smallest window at 200 % zoom", { viewport: { width: 490, height: 300 }, deviceScaleFactor: 2 }],
    ["a wide window", {}],
  ] as const)("keeps a wide answer's words whole and its wide parts reachable in %s", async (_name, options) => {
    const opened = await open(options);
    const { page } = opened;
    if (await page.locator(".sidebar.collapsed").count()) await page.getByRole("button", { name: "Expand sidebar" }).click();
    await page.locator(".conversation-list").getByText("Wide answer", { exact: true }).click();
    if (options.viewport) await page.getByRole("button", { name: "Collapse sidebar" }).click();
    const table = page.locator(".md-table-wrap");
    await table.waitFor(wait);
    // Each header cell holds its words on one line, the table scrolls in its wrapper.
    // (A word broken over lines is drawn as one box per line.)
    const cells = await table.locator("th").evaluateAll((list) =>
      list.map((th) => {
        const range = document.createRange();
        range.selectNodeContents(th);
        return { text: th.textContent, lines: range.getClientRects().length };
      }));
    expect(cells).toEqual(["Column", "Measurement", "Uncertainty", "Calibration", "Instrument", "Laboratory", "Operator"].map((text) => ({ text, lines: 1 })));
    const code = page.locator(".assistant-markdown pre");
    const scrolls = (target: Locator) => target.evaluate((el) => el.scrollWidth > el.clientWidth);
    if (await scrolls(table)) {
      // A box that scrolls is a named stop of Tab, and the arrow keys scroll it.
      await expect.poll(() => table.getAttribute("tabindex"), wait).toBe("0");
      expect(await table.getAttribute("aria-label")).toBe("Table");
      await table.focus();
      await page.keyboard.press("ArrowRight");
      await expect.poll(() => table.evaluate((el) => el.scrollLeft), wait).toBeGreaterThan(0);
    } else {
      expect(await table.getAttribute("tabindex")).toBeNull();
    }
    if (await scrolls(code)) {
      await expect.poll(() => code.getAttribute("tabindex"), wait).toBe("0");
      expect(await code.getAttribute("aria-label")).toBe("Code block");
    }
    // Links in a paragraph are told from its text by their underline, not only by colour.
    const link = page.locator(".assistant-markdown p a").first();
    expect(await link.evaluate((el) => getComputedStyle(el).textDecorationLine)).toContain("underline");
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    expect(await seriousFindings(page)).toEqual([]);
    expectNoProblems(opened);
  });
});
