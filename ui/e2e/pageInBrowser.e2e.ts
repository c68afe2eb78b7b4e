// What the page offers where it runs, against the real headless core with a
// recording opener: in a browser nothing on the page closes the core (and the
// core refuses a close of its window), and every folder action says why it
// cannot open there without asking the core's desktop; under the desktop
// window's user agent the title bar keeps its window controls and the
// session folder goes to the core's opener.
import { mkdirSync, writeFileSync } from "node:fs";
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

describe("the page in a browser and in the desktop window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let opener: RecordingOpener;
  let sessionFolder: string;

  beforeAll(async () => {
    opener = teardown.add(recordingOpener());
    const skills = teardown.add(userSkillsFolder({ "field-notes": "Sorts field notes by site." }));
    core = teardown.add(await startCore({ env: { ...opener.env, ...skills.env } }));
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    await seedSession(setup, { id: SESSION, title: "Harbour survey", messages: [{ role: "user", content: "Survey the harbour" }] });
    const folder = await setup.bridgeCall("get_session_workspace_path", { sessionId: SESSION });
    sessionFolder = String(folder.value);
    mkdirSync(path.join(sessionFolder, "outputs"), { recursive: true });
    writeFileSync(path.join(sessionFolder, "outputs", "survey.md"), "# Survey\n");
    expect((await setup.bridgeCall("list_session_output_files", { force: true })).ok).toBe(true);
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
  const askedTheDesktop = (opened: OpenedPage) =>
    opened.pageCalls.filter((call) => ["open_workspace_folder", "reveal_path_in_file_manager", "open_file_in_default_app"].includes(call.command));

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

  it("hands the session folder to the core's opener in the desktop window", async () => {
    const opened = await openSession(true);
    await opened.page.getByRole("button", { name: /^Open current session folder/ }).click();
    await expect.poll(() => opener.opened(), wait).toEqual([sessionFolder]);
    expect(askedTheDesktop(opened).map((call) => call.command)).toEqual(["open_workspace_folder"]);
  });
});
