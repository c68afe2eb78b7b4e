// What the page offers where it runs, against the real headless core with a
// recording opener: in a browser nothing on the page closes the core (and the
// core refuses a close of its window), every folder action says why it cannot
// open there, and no action asks the core's desktop (a web link opens a tab of
// the browser, a skill file offers no system app, adding working folders says
// it needs the desktop app); under the desktop window's user agent the title
// bar keeps its window controls and each of these goes to the core as before.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { recordingOpener, type RecordingOpener } from "./support/opener";
import { seedSession } from "./support/seed";
import { userSkillsFolder } from "./support/skills";
import { Teardown } from "./support/teardown";

const wait = { timeout: 60_000 };
const SESSION = "session-harbour";
const WINDOW_CONTROLS = ["Minimize", "Maximize", "Restore", "Close"];
const folderText = (name: string) => `'${name}' cannot be opened in the browser: it is a folder. Open it on the core's machine.`;
const panel = (page: Page) => page.locator(".drawer-panel");
// The commands whose core side opens, reveals or picks on the core's desktop.
const DESKTOP_COMMANDS = [
  "open_workspace_folder", "reveal_path_in_file_manager", "open_file_in_default_app", "skill_open_file",
  "open_preview_source_document", "plugin:shell|open", "pick_chat_files", "pick_skill_package", "pick_and_add_session_folder_mounts",
];
// A 1×1 PNG.
const SITE_MAP = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

describe("the page in a browser and in the desktop window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let opener: RecordingOpener;
  let sessionFolder: string;
  let siteMap: string;
  let tideTables: string;

  beforeAll(async () => {
    opener = teardown.add(recordingOpener());
    // The one folder the core's picker answers, in the desktop window's case.
    const picks = mkdtempSync(path.join(tmpdir(), "ostrel-e2e-picked-"));
    teardown.add({ stop: async () => rmSync(picks, { recursive: true, force: true }) });
    const pickedFolder = path.join(picks, "Tide gauges");
    mkdirSync(pickedFolder);
    const pickerScript = path.join(picks, "picker.jsonl");
    writeFileSync(pickerScript, `${JSON.stringify([pickedFolder])}\n`);
    const skills = teardown.add(userSkillsFolder({ "field-notes": "Sorts field notes by site." }));
    siteMap = path.join(skills.root, "field-notes", "assets", "site-map.png");
    mkdirSync(path.dirname(siteMap));
    writeFileSync(siteMap, SITE_MAP);
    core = teardown.add(await startCore({ env: { ...opener.env, ...skills.env, OSTREL_PICKER_SCRIPT: pickerScript } }));
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    // A web address of the core's own, so the tab it opens loads at once.
    tideTables = `http://127.0.0.1:${core.port}/tide-tables`;
    await seedSession(setup, {
      id: SESSION,
      title: "Harbour survey",
      messages: [
        { role: "user", content: "Survey the harbour" },
        { role: "assistant", content: `The [tide tables](${tideTables}) list the harbour's hours.` },
      ],
    });
    const folder = await setup.bridgeCall("get_session_workspace_path", { sessionId: SESSION });
    sessionFolder = String(folder.value);
    mkdirSync(path.join(sessionFolder, "outputs"), { recursive: true });
    writeFileSync(path.join(sessionFolder, "outputs", "survey.md"), "# Survey\n");
    expect((await setup.bridgeCall("list_session_output_files", { force: true })).ok).toBe(true);
    // A show/hide shortcut the desktop window registers on the core's display.
    expect((await setup.bridgeCall("save_global_shortcut", { shortcut: "Ctrl+Alt+K" })).ok).toBe(true);
    await setup.close();
  }, 180_000);
  afterAll(() => teardown.run());

  async function openSession(asDesktopWindow = false): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow }));
    await opened.page.locator(".conversation-list").getByText("Harbour survey", { exact: true }).click();
    await opened.page.getByText("Survey the harbour").first().waitFor(wait);
    return opened;
  }
  const titleBarButtons = (page: Page) => page.locator(".title-bar button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));
  const windowCalls = (opened: OpenedPage) => opened.pageCalls.filter((call) => /^plugin:window\|(close|minimize|toggle_maximize|start_dragging)$/.test(call.command));
  const askedTheDesktop = (opened: OpenedPage) => opened.pageCalls.filter((call) => DESKTOP_COMMANDS.includes(call.command));
  const shortcutCalls = (opened: OpenedPage) => opened.pageCalls.filter((call) => call.command.startsWith("plugin:global-shortcut|"));

  it("offers nothing in a browser that closes the core, and the core refuses a close and still answers", async () => {
    const opened = await openSession();
    const { page } = opened;
    const buttons = await titleBarButtons(page);
    expect(buttons).toContain("Feedback");
    for (const control of WINDOW_CONTROLS) expect(buttons).not.toContain(control);
    // The title bar's empty stretch moves or maximises no window either.
    const drag = page.locator(".title-bar-drag");
    await drag.click();
    await drag.dblclick();
    expect(windowCalls(opened)).toEqual([]);

    const closed = await opened.bridgeCall("plugin:window|close");
    expect(closed.ok).toBe(false);
    expect(closed.error).toContain("has no window to close");
    expect((await opened.bridgeCall("get_log_profile")).ok).toBe(true);
    // Nor does it grab or release the window's shortcut on the core's display.
    expect(shortcutCalls(opened)).toEqual([]);
    expectNoProblems(opened);
  });

  it("keeps the window's own controls in the desktop window", async () => {
    const opened = await openSession(true);
    const { page } = opened;
    const controls = page.locator(".title-bar-buttons");
    await controls.getByRole("button", { name: "Maximize" }).click();
    await controls.getByRole("button", { name: "Restore" }).waitFor(wait);
    await controls.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => windowCalls(opened).map((call) => call.command), wait).toEqual(["plugin:window|toggle_maximize", "plugin:window|close"]);
    expect((await opened.bridgeCall("get_log_profile")).ok).toBe(true);
    await expect.poll(() => shortcutCalls(opened).some((call) => call.command === "plugin:global-shortcut|register"), wait).toBe(true);
  });

  it("says in a browser why each folder cannot open there, and never runs the core's opener", async () => {
    const opened = await openSession();
    const { page } = opened;
    const folderButton = page.getByRole("button", { name: /^Open current session folder/ });
    const composerNote = page.getByText(folderText(path.basename(sessionFolder)));
    await folderButton.click();
    await composerNote.waitFor(wait);

    // By keys, on a page that has said nothing yet.
    await page.reload();
    await page.locator(".conversation-list").getByText("Harbour survey", { exact: true }).click();
    await page.getByText("Survey the harbour").first().waitFor(wait);
    await folderButton.focus();
    await page.keyboard.press("Enter");
    await composerNote.waitFor(wait);

    await page.locator(".workbench-entry").filter({ hasText: "Outputs" }).click();
    const survey = panel(page).locator('[data-testid="output-card"]').filter({ hasText: "survey.md" });
    await survey.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Reveal file" }).click();
    await panel(page).getByRole("alert").getByText(folderText("outputs")).waitFor(wait);
    await page.keyboard.press("Escape");

    await page.locator('.workbench-entry[title^="Skills · "]').click();
    const notes = panel(page).locator('[data-skill="field-notes"]');
    await notes.getByRole("button", { name: "Skill actions" }).click();
    await page.getByRole("menuitem", { name: "Export" }).click();
    await page.getByRole("dialog", { name: "Export skill" }).getByRole("button", { name: "Export", exact: true }).click();
    await panel(page).getByText("Skill field-notes was exported.").waitFor(wait);
    await panel(page).getByRole("button", { name: "Open folder" }).click();
    await panel(page).getByText(folderText("skills")).waitFor(wait);

    expect(askedTheDesktop(opened)).toEqual([]);
    expect(opener.opened()).toEqual([]);
    expectNoProblems(opened);
  });

  // However an answer links a folder of the session (a bare name, a trailing slash, a name with a
  // space or escaped, a subfolder, a file address), following it in a browser says why it does not
  // open there: no tab, no download, nothing asked of the core's desktop.
  it("says in a browser why a folder an answer links cannot open there, however the link names it", async () => {
    const setup = await openPage(browser, core);
    const id = "session-folder-links";
    const seed = (content: string) => seedSession(setup, {
      id, title: "Folder links", messages: [{ role: "user", content: "Where are the results?" }, { role: "assistant", content }],
    });
    await seed("Not written yet.");
    const folder = String((await setup.bridgeCall("get_session_workspace_path", { sessionId: id })).value);
    mkdirSync(path.join(folder, "outputs", "figs"), { recursive: true });
    mkdirSync(path.join(folder, "field surveys"));
    const links: [string, string, string][] = [
      ["the outputs", "outputs", "outputs"],
      ["the outputs folder", "outputs/", "outputs"],
      ["the surveys", "<field surveys>", "field surveys"],
      ["the escaped surveys", "field%20surveys/", "field surveys"],
      ["the figures", "outputs/figs", "figs"],
      ["the outputs by address", `file://${path.join(folder, "outputs")}`, "outputs"],
    ];
    await seed(`The results: ${links.map(([text, address]) => `[${text}](${address})`).join(", ")}.`);
    await setup.close();

    const before = opener.opened().length;
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const tabs: string[] = [];
    const downloads: string[] = [];
    page.context().on("page", (tab) => tabs.push(tab.url()));
    page.on("download", (download) => downloads.push(download.suggestedFilename()));
    await page.locator(".conversation-list").getByText("Folder links", { exact: true }).click();
    const notice = page.locator(".file-open-notice");
    for (const [text, , name] of links) {
      await page.locator(".chat-message .local-path-button").filter({ hasText: new RegExp(`^${text}$`) }).click();
      await notice.getByText(`'${name}' cannot be opened in the browser: it is a folder.`, { exact: false }).waitFor(wait);
      await notice.getByRole("button", { name: "Dismiss" }).click();
      await notice.waitFor({ state: "hidden", ...wait });
    }
    expect({ tabs, downloads }).toEqual({ tabs: [], downloads: [] });
    expect(askedTheDesktop(opened)).toEqual([]);
    expect(opener.opened().slice(before)).toEqual([]);
    const { problems } = opened;
    expect({ ...problems, consoleErrors: problems.consoleErrors.filter((text) => !text.startsWith("Failed to open local path:")) })
      .toEqual({ consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] });
  });

  it("hands the session folder to the core's opener in the desktop window", async () => {
    const opened = await openSession(true);
    await opened.page.getByRole("button", { name: /^Open current session folder/ }).click();
    await expect.poll(() => opener.opened(), wait).toEqual([sessionFolder]);
    expect(askedTheDesktop(opened).map((call) => call.command)).toEqual(["open_workspace_folder"]);
  });

  async function showSiteMap(page: Page): Promise<void> {
    await page.locator('.workbench-entry[title^="Skills · "]').click();
    await panel(page).locator('[data-skill="field-notes"] .skill-card-name').click();
    await panel(page).locator(".skill-tree-file").filter({ hasText: "site-map.png" }).click();
    await panel(page).locator(".skill-preview-image img").waitFor(wait);
  }
  const tideTablesLink = (page: Page) => page.locator(".chat-message").getByRole("link", { name: "tide tables" });
  const addFolders = (page: Page) => page.getByRole("button", { name: "Add multiple working folders", exact: true });

  // Each action as a browser page meets it, and as the desktop window does: the command it
  // sends there and what reaches the core's opener.
  const ACTIONS: { action: string; inBrowser(page: Page): Promise<void>; inWindow(page: Page): Promise<void>; command: string; opens(): string[] }[] = [
    {
      action: "a web link in an answer",
      inBrowser: async (page) => {
        const tab = page.waitForEvent("popup");
        await tideTablesLink(page).click();
        const opened = await tab;
        await expect.poll(() => opened.url(), wait).toBe(tideTables);
        await opened.close();
      },
      inWindow: (page) => tideTablesLink(page).click(),
      command: "plugin:shell|open",
      opens: () => [tideTables],
    },
    {
      action: "a skill file's system app",
      inBrowser: async (page) => {
        await showSiteMap(page);
        expect(await panel(page).getByRole("button", { name: "Open in system app" }).count()).toBe(0);
      },
      inWindow: async (page) => {
        await showSiteMap(page);
        await panel(page).getByRole("button", { name: "Open in system app" }).click();
      },
      command: "skill_open_file",
      opens: () => [siteMap],
    },
    {
      action: "adding working folders",
      inBrowser: async (page) => {
        await addFolders(page).click();
        await page.getByText("Folder mounts are only available in the desktop app.").waitFor(wait);
      },
      inWindow: async (page) => {
        await addFolders(page).click();
        await page.locator(".folder-chip").filter({ hasText: "Tide gauges" }).waitFor(wait);
      },
      command: "pick_and_add_session_folder_mounts",
      opens: () => [],
    },
  ];

  it.each(ACTIONS)("in a browser, $action asks nothing of the core's desktop", async ({ inBrowser }) => {
    const before = opener.opened().length;
    const opened = await openSession();
    await inBrowser(opened.page);
    expect(askedTheDesktop(opened)).toEqual([]);
    expect(opener.opened().slice(before)).toEqual([]);
    expectNoProblems(opened);
  });

  it.each(ACTIONS)("in the desktop window, $action goes to the core as before", async ({ inWindow, command, opens }) => {
    const before = opener.opened().length;
    const opened = await openSession(true);
    await inWindow(opened.page);
    await expect.poll(() => askedTheDesktop(opened).map((call) => call.command), wait).toEqual([command]);
    await expect.poll(() => opener.opened().slice(before), wait).toEqual(opens());
  });
});
