// "Install via zip" in the Skills drawer against the real core, with the
// desktop picker's canned answers and fixture packages: a valid package
// previews, installs and lands under the user skills folder; a package
// without SKILL.md shows its mapped text, and "Repair in chat" opens a new
// session with the package attached and the repair prompt, not sent; a
// second package attached there is refused with the core logging it. The
// tracking double sees the import's start and completion. The core has no
// control-plane snapshot command yet, so the relay answers that one command
// from a fixture (an empty skills section), and the installed skill is looked
// up through `skill_list` and on disk rather than on its card. Those tests run
// the page as the desktop window shows it; in a browser, "Install via zip"
// opens the page's own file field and the package goes to the core as bytes,
// a package over the 20 MB limit is refused before it is sent, and a file that is
// no zip is named in the page's language with the reader's words kept.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import JSZip from "jszip";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, type AnswerFrame, type OpenedPage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { useDoubleAsOwnEndpoint } from "./support/seed";
import { startTrackingDouble, type TrackingDouble } from "./support/trackingDouble";
import { Teardown } from "./support/teardown";
import { seriousFindings } from "./support/axe";
import { t } from "../src/i18n/catalogue";
import "../src/i18n/entries/drawers";
import "../src/i18n/entries/skillImport";

const slow = { timeout: 90_000 };

const snapshot = {
  generated_at: "2026-01-01T00:00:00Z",
  skills: { summary: { total: 0, active_count: 0, disabled_count: 0 }, conflict_count: 0, items: [] },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: { target_triple: "x", runtime_root: "/r", bootstrap_ready: true, managed_python_version: "3", managed_python_installed: true, uv_path: "",
    uvx_path: "", workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
};

// The core's command list gains the snapshot command, answered from the fixture.
function withSnapshot(command: string, frame: AnswerFrame): AnswerFrame {
  if (command === "get_control_plane_snapshot") return { id: frame.id, ok: true, value: snapshot };
  if (command === "get_app_paths" && frame.ok) {
    const value = frame.value as { commands?: string[] };
    return { ...frame, value: { ...value, commands: [...(value.commands ?? []), "get_control_plane_snapshot"] } };
  }
  return frame;
}

async function writeZip(file: string, files: Record<string, string>): Promise<void> {
  const archive = new JSZip();
  for (const [name, text] of Object.entries(files)) archive.file(name, text);
  writeFileSync(file, await archive.generateAsync({ type: "nodebuffer" }));
}

function findUnder(root: string, match: (file: string) => boolean): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      const info = statSync(full, { throwIfNoEntry: false });
      if (info?.isDirectory()) walk(full);
      else if (info && match(full)) found.push(full);
    }
  };
  walk(root);
  return found;
}

const skillMd = (name: string) => `---\nname: ${name}\ndescription: Sorts field notes by site.\n---\n\n# ${name}\n\nSort the notes.\n`;

describe("installing a skill package from a file", () => {
  const teardown = new Teardown();
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-e2e-skill-import-"));
  const pickerScript = path.join(folder, "picker.jsonl");
  const valid = path.join(folder, "field-notes.zip");
  const broken = path.join(folder, "broken.zip");
  const second = path.join(folder, "second.zip");
  let core: Core;
  let browser: Browser;
  let tracking: TrackingDouble;

  beforeAll(async () => {
    await writeZip(valid, { "SKILL.md": skillMd("field-notes") });
    await writeZip(broken, { "notes.txt": "no instructions here" });
    await writeZip(second, { "SKILL.md": skillMd("second") });
    // One answer per dialog, in the order the tests below open them.
    writeFileSync(pickerScript, [[valid], [broken], [second]].map((paths) => JSON.stringify(paths)).join("\n") + "\n");
    tracking = teardown.add(await startTrackingDouble());
    core = teardown.add(await startCore({ env: { OSTREL_PICKER_SCRIPT: pickerScript, OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN: tracking.baseUrl } }));
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    await useDoubleAsOwnEndpoint(setup, teardown.add(await startLlmDouble()));
    await setup.page.context().close();
  }, 180_000);
  it("in a browser, installs a package chosen in the page's own file field, sent to the core as bytes", async () => {
    const browserPage = teardown.add(await openPage(browser, core, undefined, { rewriteAnswer: withSnapshot }));
    const { page } = browserPage;
    await openDrawer(page);
    const archive = new JSZip();
    archive.file("SKILL.md", skillMd("trail-log"));
    const zip = await archive.generateAsync({ type: "nodebuffer" });

    // Too large: refused by the core when announced, in words, before any byte is sent.
    let chooser = page.waitForEvent("filechooser", slow);
    await panel(page).getByRole("button", { name: "Install via zip" }).click();
    await (await chooser).setFiles({ name: "huge.zip", mimeType: "application/zip", buffer: Buffer.alloc(21 * 1024 * 1024, 1) });
    await panel(page).getByRole("alert").filter({ hasText: "'huge.zip' is 21.0 MB; a skill package can be at most 20.0 MB" }).waitFor(slow);
    expect(browserPage.pageCalls.some((call) => call.command === "append_file_upload")).toBe(false);

    chooser = page.waitForEvent("filechooser", slow);
    await panel(page).getByRole("button", { name: "Install via zip" }).click();
    await (await chooser).setFiles({ name: "trail-log.zip", mimeType: "application/zip", buffer: zip });
    await expect.poll(() => dialog(page).locator(".skill-import-name").textContent(), slow).toContain("trail-log");
    await dialog(page).getByRole("button", { name: "Install", exact: true }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => dialog(page).count(), slow).toBe(0);
    await expect.poll(async () => JSON.stringify((await browserPage.bridgeCall("skill_list")).value), slow).toContain('"name":"trail-log"');
    // The closed dialog leaves the focus in the drawer, where the next import starts (this core's snapshot shows no new card).
    await expect.poll(() => panel(page).getByRole("button", { name: "Install via zip" }).evaluate((el) => el === document.activeElement), slow).toBe(true);
    expect(browserPage.pageCalls.some((call) => call.command === "pick_skill_package")).toBe(false);
    const finished = browserPage.pageCalls.find((call) => call.command === "finish_file_upload" && call.answer?.ok);
    const staged = (finished!.answer!.value as { path: string }).path;
    expect(path.basename(staged)).toBe("trail-log.zip");
    expect(readFileSync(staged).equals(zip)).toBe(true);
  }, 180_000);

  // A file that is no zip at all, on a Chinese page and, after a reload, a Japanese one: the page
  // says in its language that it cannot read the file as a skill package, names the file, and
  // keeps the ZIP reader's words as the detail.
  it("names a file that is no skill package it can read, in Chinese and after a reload in Japanese", async () => {
    const broken = { name: "field-photos.zip", mimeType: "application/zip", buffer: Buffer.from("these bytes are no zip archive\n") };
    const browserPage = teardown.add(await openPage(browser, core, undefined, { rewriteAnswer: withSnapshot }));
    const { page } = browserPage;
    try {
      for (const lang of ["zh", "ja"] as const) {
        const set = await browserPage.bridgeCall("set_ui_language", { language: lang });
        expect(set.ok, set.error).toBe(true);
        await page.reload();
        const viaZip = panel(page).getByRole("button", { name: t("skillImport.viaZip", lang) });
        await page.locator(".workbench-entry").filter({ hasText: t("drawers.label.skills", lang) }).click();
        await expect.poll(() => viaZip.isEnabled(), slow).toBe(true);
        const chooser = page.waitForEvent("filechooser", slow);
        await viaZip.click();
        await (await chooser).setFiles(broken);
        const failure = dialog(page).getByRole("alert");
        await expect.poll(() => failure.textContent(), slow)
          .toBe(t("skillImport.error.unreadable", lang, { name: "field-photos.zip", detail: "Not a zip archive" }));
        expect(await seriousFindings(page, ".skill-import-dialog")).toEqual([]);
        await page.keyboard.press("Escape");
        await expect.poll(() => dialog(page).count(), slow).toBe(0);
      }
    } finally {
      await browserPage.bridgeCall("set_ui_language", { language: "en" });
    }
    expect(browserPage.problems.pageErrors).toEqual([]);
  }, 180_000);

  afterAll(async () => {
    await teardown.run();
    rmSync(folder, { recursive: true, force: true });
  });

  let opened: OpenedPage;
  const panel = (page: Page) => page.locator(".drawer-panel");
  const dialog = (page: Page) => page.locator(".skill-import-dialog");
  async function openDrawer(page: Page) {
    if (!(await panel(page).getByRole("button", { name: "Install via zip" }).isVisible())) await page.locator('.workbench-entry[title^="Skills · "]').click();
    await expect.poll(() => panel(page).getByRole("button", { name: "Install via zip" }).isEnabled(), slow).toBe(true);
  }

  it("previews and installs a valid package, which shows in the drawer and under the user skills folder", async () => {
    opened = teardown.add(await openPage(browser, core, undefined, { rewriteAnswer: withSnapshot, asDesktopWindow: true }));
    const { page } = opened;
    await openDrawer(page);
    await panel(page).getByRole("button", { name: "Install via zip" }).click();
    await expect.poll(() => dialog(page).locator(".skill-import-name").textContent(), slow).toContain("field-notes");
    await dialog(page).getByRole("button", { name: "Install", exact: true }).click();
    // The drawer's cards follow the snapshot, which this core does not build yet: the core's own list is checked.
    await expect.poll(() => dialog(page).count(), slow).toBe(0);
    await expect.poll(async () => JSON.stringify((await opened.bridgeCall("skill_list")).value), slow).toContain('"name":"field-notes"');
    const installed = findUnder(core.home, (file) => file.endsWith(path.join("field-notes", "SKILL.md")) && !file.includes(folder));
    expect(installed.length).toBeGreaterThan(0);
    expect(readFileSync(installed[0], "utf8")).toContain("Sort the notes.");
    await expect.poll(() => tracking.events().map((e) => `${e.sourceType}:${e.detail.import_source}`), slow)
      .toEqual(expect.arrayContaining(["skill.import.started:zip", "skill.import.completed:zip"]));
  }, 180_000);

  it("hands a broken package to a chat repair flow bound to it, which refuses a second package", async () => {
    const { page } = opened;
    await openDrawer(page);
    await panel(page).getByRole("button", { name: "Install via zip" }).click();
    await expect.poll(() => dialog(page).locator('[role="alert"]').count(), slow).toBe(1);
    const failure = (await dialog(page).locator('[role="alert"]').textContent()) ?? "";
    expect(failure).not.toBe("");
    await dialog(page).getByRole("button", { name: "Repair in chat" }).click();
    await expect.poll(() => dialog(page).count(), slow).toBe(0);
    const field = page.locator(".composer textarea");
    await expect.poll(() => field.inputValue(), slow).toContain(
      "Help me repair the installation issue for the skill package I uploaded. Target package: broken.zip.");
    expect(await field.inputValue()).toContain(`Current preview failure: ${failure}`);
    await expect.poll(() => page.locator(".composer-chips").textContent(), slow).toContain("broken.zip");

    await page.getByRole("button", { name: /^Upload file/ }).click();
    await expect.poll(() => page.locator(".composer-chips").textContent(), slow).toContain("second.zip");
    await submitComposer(field);
    await expect.poll(() => page.locator(".composer").textContent(), slow).toContain(
      "This repair flow is already bound to one package. Remove the newly attached .skill/.zip file, or restart the repair flow from the Skills sidebar.");
    const logged = () => findUnder(core.home, (file) => file.endsWith("app.log")).map((file) => readFileSync(file, "utf8")).join("\n");
    await expect.poll(logged, slow).toContain("skill.package.repair.conflicting_package_attachment");
  }, 180_000);
});
