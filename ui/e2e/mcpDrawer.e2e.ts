// The MCPs drawer against the real core in a fresh home (its two built-in
// servers seeded at start-up, without a credential, in a build whose region has
// no sign-in service, so not available here): server-everything
// installed over stdio from the form and over streamable HTTP under the name
// typed or pasted, the name the HTTP server suggests only into an empty field,
// a clash said in words, disabling and enabling, a
// re-probe, deleting through the dialog, a server without tools, a delete the
// core refuses, the core's lines on a Chinese page, a server whose program is missing on a
// Chinese and a Japanese page, and the entry following each change.
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type AnswerFrame, type OpenedPage, sendMessage, setCoreLanguage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { everythingProgram, startEverythingOverHttp, type EverythingServer } from "./support/everythingServer";
import { mcpServersDir } from "./support/paths";
import { Teardown } from "./support/teardown";
import { seriousFindings } from "./support/axe";
import { t } from "../src/i18n/catalogue";
import "../src/i18n/entries/coreLines";
import "../src/i18n/entries/mcp";

const slow = { timeout: 90_000 };

interface StoredServer {
  enabled: boolean;
  last_checked_at?: string | null;
  tool_snapshots: unknown[];
}

const panel = (page: Page) => page.locator(".drawer-panel");
const card = (page: Page, name: string) => panel(page).locator(`[data-server="${name}"]`);
/** Waits for the install to end: its card, or the install view's error, which fails the test with its text. */
async function installed(page: Page, name: string): Promise<void> {
  const failure = panel(page).locator(".mcp-error");
  await expect.poll(async () => (await card(page, name).count()) + (await failure.count()), slow).toBeGreaterThan(0);
  expect(await failure.count() ? await failure.textContent() : "").toBe("");
}
const mcpEntry = (page: Page) => page.locator('.workbench-entry[title^="MCPs · "], .workbench-entry[title^="工具 · "]');

describe("the MCPs drawer", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let http: EverythingServer;

  const stateFile = () => path.join(core.home, "Documents", "Ostrel", "mcp", ".state", "servers.json");
  const stored = (): Record<string, StoredServer> =>
    existsSync(stateFile()) ? JSON.parse(readFileSync(stateFile(), "utf8")).servers : {};
  // A server waiting for a sign-in this build has no service for is not counted as enabled.
  const entryTitle = async (opened: OpenedPage) => {
    const listed = await opened.bridgeCall("sidebar_list_mcp_servers");
    const servers = (listed.value as { servers: { enabled: boolean; source: string; tool_count: number; last_error: string | null }[] }).servers;
    const waitsForSignIn = (s: (typeof servers)[number]) =>
      s.tool_count === 0 && (s.source === "builtin" || (s.last_error ?? "").includes("MCP_AUTH_REQUIRED"));
    return `MCPs · Enabled ${servers.filter((s) => s.enabled && !waitsForSignIn(s)).length}/${servers.length}`;
  };
  const expectEntryFollows = async (opened: OpenedPage) => {
    const expected = await entryTitle(opened);
    await expect.poll(() => mcpEntry(opened.page).getAttribute("title"), slow).toBe(expected);
  };

  async function openDrawer(options: Parameters<typeof openPage>[3] = {}): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core, undefined, options));
    await mcpEntry(opened.page).click();
    await panel(opened.page).getByRole("button", { name: "Refresh" }).waitFor();
    await expect.poll(() => panel(opened.page).getByRole("button", { name: "Refresh" }).isEnabled(), slow).toBe(true);
    return opened;
  }

  beforeAll(async () => {
    expect(existsSync(everythingProgram()), "run scripts/setup to install the npm test servers").toBe(true);
    http = teardown.add(await startEverythingOverHttp());
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("shows the built-in servers of a fresh home as not available in this build, not counted as enabled, with no red mark", async () => {
    // The start-up bootstrap probes them once; without a credential each probe names the missing sign-in.
    await expect.poll(() => ["patent-search", "web-search"].every((name) => Boolean(stored()[name]?.last_checked_at)), slow).toBe(true);
    const opened = await openDrawer();
    const { page } = opened;
    await expect.poll(() => mcpEntry(page).getAttribute("title"), slow).toBe("MCPs · Enabled 0/2");
    expect(await panel(page).getByText("Enabled 0/2").count()).toBe(1);
    for (const name of ["patent-search", "web-search"]) {
      const status = card(page, name).locator("[data-status]");
      await expect.poll(() => status.textContent(), slow).toBe("Status: not available in this build");
      expect(await status.getAttribute("data-status")).toBe("unavailable");
      expect(await card(page, name).locator(".mcp-card-error").count()).toBe(0);
      expect(await card(page, name).textContent()).toContain("This MCP needs a Quillop sign-in, and this build has no sign-in service.");
      expect(await card(page, name).getByRole("button", { name: "Sign in" }).count()).toBe(0);
      const toggle = card(page, name).getByRole("button", { name: `Enable ${name}` });
      expect([await toggle.isDisabled(), await toggle.getAttribute("aria-pressed")]).toEqual([true, "false"]);
      // The stored error stays readable under Details.
      await card(page, name).getByText("Details").click();
      await card(page, name).getByText(/^MCP_AUTH_REQUIRED: /).waitFor();
    }
    expect(await page.locator(".workbench-issue-dot").count()).toBe(0);
    expectNoProblems(opened);
  }, 300_000);

  it("installs server-everything over stdio and over HTTP, toggles, re-probes and deletes", async () => {
    const opened = await openDrawer();
    const { page } = opened;
    await expectEntryFollows(opened);

    // Over stdio from the form, installed by Enter: the focus is in the drawer all along, and lands on the new server.
    const focused = (target: ReturnType<typeof panel>) => target.evaluate((el) => el === document.activeElement);
    await panel(page).getByRole("button", { name: "Install", exact: true }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(panel(page).getByRole("heading", { name: "Install MCP Server" })), slow).toBe(true);
    await panel(page).getByRole("button", { name: "STDIO", exact: true }).click();
    await panel(page).getByLabel("Server Name").fill("everything_stdio");
    await panel(page).getByLabel("Command", { exact: true }).fill(everythingProgram());
    await panel(page).getByRole("button", { name: "Install", exact: true }).focus();
    await page.keyboard.press("Enter");
    await installed(page, "everything_stdio");
    await expect.poll(() => focused(card(page, "everything_stdio").locator(".sidebar-toggle")), slow).toBe(true);
    const stdioTools = stored().everything_stdio.tool_snapshots.length;
    expect(stdioTools).toBeGreaterThan(0);
    expect(await card(page, "everything_stdio").textContent()).toContain(`User · ${stdioTools} tools`);
    expect(await card(page, "everything_stdio").textContent()).toContain("STDIO · Command");
    expect(await panel(page).locator('section[aria-label="User"] [data-server]').count()).toBe(1);
    await expectEntryFollows(opened);

    // The HTTP server's own name fills the empty name field when the URL loses focus.
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    const suggested = await opened.bridgeCall("sidebar_fetch_mcp_server_name", { url: http.url, bearerToken: null });
    expect(suggested.ok, suggested.error).toBe(true);
    const suggestedName = suggested.value as string | null;
    expect(suggestedName).toBeTruthy();
    await panel(page).getByLabel("URL", { exact: true }).fill(http.url);
    await panel(page).getByLabel("Server Name").focus();
    await expect.poll(() => panel(page).getByLabel("Server Name").inputValue(), slow).toBe(suggestedName);

    // A name typed while the server is asked for its own stays as typed, and is the name installed.
    await panel(page).getByRole("button", { name: "Reset" }).click();
    const fetchesBefore = opened.pageCalls.filter((call) => call.command === "sidebar_fetch_mcp_server_name").length;
    await panel(page).getByLabel("URL", { exact: true }).fill(http.url);
    await panel(page).getByLabel("Server Name").click();
    await panel(page).getByLabel("Server Name").pressSequentially("my_echo");
    await expect.poll(() => opened.pageCalls.filter((call) => call.command === "sidebar_fetch_mcp_server_name" && call.answer).length, slow)
      .toBe(fetchesBefore + 1);
    expect(await panel(page).getByLabel("Server Name").inputValue()).toBe("my_echo");
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await installed(page, "my_echo");
    expect(stored().my_echo.tool_snapshots.length).toBeGreaterThan(0);
    expect(stored()[suggestedName!]).toBeUndefined();

    // Over HTTP from pasted JSON, under the name the configuration gives.
    const httpName = "everything_http";
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await panel(page).getByRole("button", { name: "Show" }).click();
    await panel(page).getByLabel("JSON Config").fill(JSON.stringify({ mcpServers: { everything_http: { type: "http", url: http.url } } }));
    await panel(page).getByRole("button", { name: "Fill Form" }).click();
    expect(await panel(page).getByLabel("Server Name").inputValue()).toBe("everything_http");
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await installed(page, httpName);
    expect(await card(page, httpName).textContent()).toContain("Streamable HTTP");
    expect(stored()[httpName].tool_snapshots.length).toBeGreaterThan(0);
    await expectEntryFollows(opened);

    // The same name again: the clash is said in words, and nothing changes.
    const before = JSON.stringify(stored());
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await panel(page).getByLabel("URL", { exact: true }).fill(http.url);
    await panel(page).getByLabel("Server Name").fill("my_echo");
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await panel(page).locator(".mcp-error")
      .getByText("A server named 'my_echo' exists already: choose another name or remove the existing one.", { exact: true }).waitFor(slow);
    expect(await panel(page).locator(".mcp-error").textContent()).not.toContain("MCP_SERVER_ALREADY_EXISTS");
    expect(JSON.stringify(stored())).toBe(before);
    // The refused install is logged with the core's code, as every failed install is.
    const logged = opened.problems.consoleErrors;
    const clash = logged.findIndex((e) => e.startsWith("Failed to install MCP server: Error: MCP_SERVER_ALREADY_EXISTS: 'my_echo'"));
    expect(clash, logged.join("\n")).toBeGreaterThanOrEqual(0);
    logged.splice(clash, 1);
    await panel(page).getByRole("button", { name: "Back" }).click();
    // Back in the list, the focus is on the button that opened the install view.
    await expect.poll(() => focused(panel(page).getByRole("button", { name: "Install", exact: true })), slow).toBe(true);

    // Disable and enable.
    const toggle = card(page, httpName).locator(".sidebar-toggle");
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-pressed"), slow).toBe("false");
    expect(await card(page, httpName).textContent()).toContain("Status: disabled");
    expect(stored()[httpName].enabled).toBe(false);
    await expectEntryFollows(opened);
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-pressed"), slow).toBe("true");
    expect(await card(page, httpName).textContent()).toContain("Status: enabled");
    expect(stored()[httpName].enabled).toBe(true);
    await expectEntryFollows(opened);

    // "Refresh" probes again.
    const checked = stored().everything_stdio.last_checked_at;
    await expect.poll(() => new Date().toISOString().slice(0, 19) > String(checked).slice(0, 19), slow).toBe(true);
    await panel(page).getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => stored().everything_stdio.last_checked_at !== checked, slow).toBe(true);

    // Delete through the dialog.
    await card(page, httpName).getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete Tool" });
    await dialog.getByText(`After deleting MCP server "${httpName}"`).waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => card(page, httpName).count(), slow).toBe(0);
    expect(await dialog.count()).toBe(0);
    // The card that held the focus is gone: the focus stays in the drawer.
    await expect.poll(() => panel(page).evaluate((el) => el.contains(document.activeElement)), slow).toBe(true);
    expect(stored()[httpName]).toBeUndefined();
    await expectEntryFollows(opened);
    expectNoProblems(opened);
  }, 600_000);

  it("shows the core's refusal of a server without tools and of a built-in server's delete", async () => {
    // The page is told it may delete the built-in web search; the core refuses.
    const deletable = (command: string, frame: AnswerFrame): AnswerFrame => {
      if (command !== "sidebar_list_mcp_servers" || !frame.ok) return frame;
      const value = frame.value as { servers: { name: string; can_delete: boolean }[] };
      return { ...frame, value: { servers: value.servers.map((s) => (s.name === "web-search" ? { ...s, can_delete: true } : s)) } };
    };
    const opened = await openDrawer({ rewriteAnswer: deletable });
    const { page } = opened;
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await panel(page).getByRole("button", { name: "STDIO", exact: true }).click();
    await panel(page).getByLabel("Server Name").fill("empty");
    await panel(page).getByLabel("Command", { exact: true }).fill("node");
    await panel(page).getByLabel("Args (one per line)").fill(`${path.join(mcpServersDir(), "doubles", "scripted_server.js")}\necho-params`);
    await panel(page).getByRole("button", { name: "Install", exact: true }).click();
    await panel(page).getByText("MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools").waitFor(slow);
    expect(stored().empty).toBeUndefined();
    await panel(page).getByRole("button", { name: "Back" }).click();

    await card(page, "web-search").getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete Tool" });
    await dialog.getByRole("button", { name: "Delete" }).click();
    await dialog.getByText("MCP_SERVER_DELETE_FORBIDDEN: 'web-search' is a built-in or official server and cannot be deleted").waitFor(slow);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await card(page, "web-search").count()).toBe(1);
    expect(stored()["web-search"]).toBeDefined();
  }, 300_000);

  // The core's lines in Chinese: the same two refusals, and the last error of a server whose
  // program went away, on its card live and after a reload, the program's own words kept as
  // they came; the core keeps its lines in English.
  it("words the core's refusals and a server's last error on a Chinese page, live and after a reload", async () => {
    const deletable = (command: string, frame: AnswerFrame): AnswerFrame => {
      if (command !== "sidebar_list_mcp_servers" || !frame.ok) return frame;
      const value = frame.value as { servers: { name: string; can_delete: boolean }[] };
      return { ...frame, value: { servers: value.servers.map((s) => (s.name === "web-search" ? { ...s, can_delete: true } : s)) } };
    };
    await setCoreLanguage(browser, core, "zh");
    const scripts = mkdtempSync(path.join(tmpdir(), "ostrel-mcp-fragile-"));
    teardown.add({ close: async () => rmSync(scripts, { recursive: true, force: true }) });
    const fragile = path.join(scripts, "fragile_server.js");
    copyFileSync(path.join(mcpServersDir(), "doubles", "scripted_server.js"), fragile);
    try {
      const opened = teardown.add(await openPage(browser, core, undefined, { rewriteAnswer: deletable }));
      const { page } = opened;
      await mcpEntry(page).click();
      const refresh = panel(page).getByRole("button", { name: t("mcp.refresh", "zh") });
      await expect.poll(() => refresh.isEnabled(), slow).toBe(true);
      const install = async (name: string, args: string) => {
        await panel(page).getByRole("button", { name: t("mcp.install", "zh"), exact: true }).click();
        await panel(page).getByRole("button", { name: "STDIO", exact: true }).click();
        await panel(page).getByLabel(t("mcp.field.name", "zh")).fill(name);
        await panel(page).getByLabel(t("mcp.field.command", "zh"), { exact: true }).fill("node");
        await panel(page).getByLabel(t("mcp.field.args", "zh")).fill(args);
        await panel(page).getByRole("button", { name: t("mcp.install", "zh"), exact: true }).click();
      };

      await install("empty", `${path.join(mcpServersDir(), "doubles", "scripted_server.js")}\necho-params`);
      await panel(page).locator(".mcp-error").getByText("“empty”没有提供任何工具", { exact: true }).waitFor(slow);
      await panel(page).getByRole("button", { name: t("mcp.installView.back", "zh") }).click();

      await card(page, "web-search").getByRole("button", { name: t("mcp.card.delete", "zh") }).click();
      const dialog = page.getByRole("alertdialog", { name: t("mcp.delete.title", "zh") });
      await dialog.getByRole("button", { name: t("mcp.delete.confirm", "zh") }).click();
      await dialog.getByText("“web-search”是内置或官方服务器，不能删除", { exact: true }).waitFor(slow);
      await dialog.getByRole("button", { name: t("mcp.delete.cancel", "zh") }).click();

      // A server installed from a program that is then removed: the next probe fails.
      await install("fragile", `${fragile}\npaged`);
      await installed(page, "fragile");
      rmSync(fragile);
      await expect.poll(() => refresh.isEnabled(), slow).toBe(true);
      await refresh.click();
      await expect.poll(() => stored().fragile?.last_checked_at !== undefined && stored().fragile.tool_snapshots.length === 0, slow).toBe(true);
      const failed = card(page, "fragile").locator(".mcp-card-error");
      const shown = async () => (await failed.textContent()) ?? "";
      await expect.poll(shown, slow).toMatch(/^MCP 服务器（标准输入输出）初始化失败：连接已关闭/);
      const live = await shown();
      const storedError = (JSON.parse(readFileSync(stateFile(), "utf8")).servers.fragile.last_error ?? "") as string;
      expect(storedError).toMatch(/^MCP stdio initialize failed: connection closed/);
      expect(await failed.getAttribute("title")).toBe(live);

      await page.reload();
      await mcpEntry(page).click();
      await expect.poll(shown, slow).toBe(live);
      expect(await panel(page).innerText()).not.toMatch(/MCP stdio|connection closed|did not expose|cannot be deleted/);
      const removed = await opened.bridgeCall("sidebar_delete_mcp_server", { name: "fragile" });
      expect(removed.ok, removed.error).toBe(true);
    } finally {
      await setCoreLanguage(browser, core, "en");
    }
  }, 300_000);

  // A server whose program is not there, on a Chinese and a Japanese page: the install's refusal
  // live, and the card of a server whose program went away after its install, live and after a
  // reload; the program's path as it was given, the core's words all in the page's language.
  it.each(["zh", "ja"] as const)("words the failure of a server whose program is missing on a page in %s, live and after a reload", async (lang) => {
    const spawnFailed = (program: string) => t("line.mcp.spawn_failed_program", lang, { program, reason: t("line.process.not_found", lang) });
    await setCoreLanguage(browser, core, lang);
    const scripts = mkdtempSync(path.join(tmpdir(), "ostrel-mcp-missing-"));
    teardown.add({ close: async () => rmSync(scripts, { recursive: true, force: true }) });
    // The server's program: node under a name of its own, removed once the server is installed.
    const program = path.join(scripts, "qqx-mcp-server");
    symlinkSync(process.execPath, program);
    const name = `vanishing_${lang}`;
    try {
      const opened = teardown.add(await openPage(browser, core));
      const { page } = opened;
      await mcpEntry(page).click();
      const refresh = panel(page).getByRole("button", { name: t("mcp.refresh", lang) });
      await expect.poll(() => refresh.isEnabled(), slow).toBe(true);
      const install = async (server: string, command: string, args: string) => {
        await panel(page).getByRole("button", { name: t("mcp.install", lang), exact: true }).click();
        await panel(page).getByRole("button", { name: "STDIO", exact: true }).click();
        await panel(page).getByLabel(t("mcp.field.name", lang)).fill(server);
        await panel(page).getByLabel(t("mcp.field.command", lang), { exact: true }).fill(command);
        await panel(page).getByLabel(t("mcp.field.args", lang)).fill(args);
        await panel(page).getByRole("button", { name: t("mcp.install", lang), exact: true }).click();
      };

      await install(`missing_${lang}`, "/nonexistent/qqx-mcp-server", "");
      await panel(page).locator(".mcp-error").getByText(spawnFailed("/nonexistent/qqx-mcp-server"), { exact: true }).waitFor(slow);
      expect(await seriousFindings(page, ".drawer-panel")).toEqual([]);
      await panel(page).getByRole("button", { name: t("mcp.installView.back", lang) }).click();

      await install(name, program, `${path.join(mcpServersDir(), "doubles", "scripted_server.js")}\npaged`);
      await installed(page, name);
      rmSync(program);
      await expect.poll(() => refresh.isEnabled(), slow).toBe(true);
      await refresh.click();
      await expect.poll(() => stored()[name]?.tool_snapshots.length, slow).toBe(0);
      const failed = card(page, name).locator(".mcp-card-error");
      await expect.poll(async () => (await failed.textContent()) ?? "", slow).toBe(spawnFailed(program));
      // Stored as the core wrote it.
      expect(JSON.parse(readFileSync(stateFile(), "utf8")).servers[name].last_error)
        .toBe(`MCP stdio spawn failed: Failed to start "${program}": program not found`);

      await page.reload();
      await mcpEntry(page).click();
      await expect.poll(async () => (await failed.textContent()) ?? "", slow).toBe(spawnFailed(program));
      expect(await panel(page).innerText()).not.toMatch(/MCP stdio|Failed to start|program not found/);
      // The page logs the refused install, and nothing else.
      expect(opened.problems.consoleErrors.filter((line) => !line.startsWith("Failed to install MCP server:"))).toEqual([]);
      expect(opened.problems.pageErrors).toEqual([]);
    } finally {
      const cleanup = await openPage(browser, core);
      await cleanup.bridgeCall("sidebar_delete_mcp_server", { name });
      await cleanup.close();
      await setCoreLanguage(browser, core, "en");
    }
  }, 300_000);

  it("hands the install to the agent: the prompt goes into the composer and nothing is sent", async () => {
    const opened = await openDrawer();
    const { page } = opened;
    await panel(page).getByRole("button", { name: "Ask Agent" }).click();
    await expect.poll(() => panel(page).count(), slow).toBe(0);
    const field = page.getByPlaceholder("Describe what you'd like to discover");
    await expect.poll(() => field.inputValue(), slow).toMatch(/^Help me install an MCP\. I may provide a URL, command, or doc snippet\./);
    expect(opened.pageCalls.filter((call) => call.command === "start_chat")).toHaveLength(0);
    expectNoProblems(opened);
  }, 300_000);

  it("follows a chat turn whose mcp tool deletes a server", async () => {
    const seeded = teardown.add(await openPage(browser, core));
    const installedDirectly = await seeded.bridgeCall("sidebar_install_mcp_server", {
      request: { name: "doomed", transport: "stdio", launcher: "command", command: everythingProgram() },
    });
    expect(installedDirectly.ok, installedDirectly.error).toBe(true);
    const double = teardown.add(await startLlmDouble([
      { tool_calls: [{ id: "call_delete", name: "mcp", arguments: { action: "delete", name: "doomed" } }], for_stream: true },
      { text: "The server is gone.", for_stream: true },
    ]));
    await useDoubleAsOwnEndpoint(seeded, double);
    await seedSession(seeded, {
      id: "session-mcp-delete",
      title: "Tidy the tools",
      messages: [{ role: "user", content: "Hello" }, { role: "assistant", content: "Hello, how can I help?" }],
    });
    await seeded.close();

    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.locator(".conversation-list").getByText("Tidy the tools", { exact: true }).click();
    await page.getByText("Hello, how can I help?").waitFor();
    await expectEntryFollows(opened);
    const before = await mcpEntry(page).getAttribute("title");
    await sendMessage(opened, "Delete the doomed MCP server");
    const card = page.getByRole("region", { name: "Needs your approval" });
    await card.getByRole("button", { name: "Continue" }).click(slow);
    await page.getByText("The server is gone.").waitFor(slow);
    expect(stored().doomed).toBeUndefined();
    await expect.poll(() => mcpEntry(page).getAttribute("title"), slow).not.toBe(before);
    await expectEntryFollows(opened);
  }, 300_000);
});
