// The workbench entries of the sidebar and the drawer they open, against the
// real core in a fresh home: the Memories summary, its badge once a
// conversation is indexed (the model double answering the embeddings), the
// page view the usage-tracking double receives, and five minutes of the
// page's clock without a failing call.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page, WebSocketRoute } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession } from "./support/seed";
import { Teardown } from "./support/teardown";
import { startTrackingDouble, type TrackingDouble } from "./support/trackingDouble";

const entry = (page: Page) => page.locator('.workbench-entry[title^="Memories · "]');
const drawer = (page: Page) => page.locator('[data-testid="drawer-layer"]');

async function overviewCount(opened: OpenedPage): Promise<number> {
  const answer = await opened.bridgeCall("sidebar_get_memory_overview", { uiLanguage: "en" });
  return answer.ok ? ((answer.value as { summary: { entry_count: number } }).summary.entry_count) : -1;
}

describe("the workbench entries", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;
  let tracking: TrackingDouble;

  beforeAll(async () => {
    // The summary and the one turn of the indexed conversation.
    double = teardown.add(await startLlmDouble({ openai_embeddings: [{ json: { data: [{ embedding: [1, 0] }, { embedding: [1, 1] }] } }] }));
    tracking = teardown.add(await startTrackingDouble());
    core = teardown.add(await startCore({ env: { ...modelDoubleEnv(double), OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN: tracking.baseUrl } }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("shows the Memories entry of a fresh home, then the indexed entries as its badge, and opens its drawer", async () => {
    const fresh = teardown.add(await openPage(browser, core));
    const { page } = fresh;
    await expect.poll(() => entry(page).getAttribute("title"), { timeout: 30_000 }).toBe("Memories · Rules ready · Memory off");
    expect(await entry(page).locator(".workbench-entry-summary").textContent()).toBe("Rules ready · Memory off");
    const overview = await fresh.bridgeCall("sidebar_get_memory_overview", { uiLanguage: "en" });
    const { global_rules } = overview.value as { global_rules: { path: string; exists: boolean } };
    expect(global_rules.exists).toBe(true);
    expect(existsSync(global_rules.path)).toBe(true);
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    expect(await page.locator('.workbench-icon-entry[aria-label^="Memories · "] .workbench-badge').count()).toBe(0);
    expectNoProblems(fresh);
    await fresh.close();

    const opened = teardown.add(await openPage(browser, core));
    const enabled = await opened.bridgeCall("sidebar_set_semantic_memory_enabled", { enabled: true });
    expect(enabled.ok, enabled.error).toBe(true);
    await seedSession(opened, {
      id: "session-queue",
      title: "Queue design",
      messages: [
        { role: "user", content: "How big a queue?" },
        { role: "assistant", content: "Use a bounded queue with back-pressure and measure the latency first." },
      ],
    });
    const synced = await opened.bridgeCall("sync_chat_history", {
      request: {
        session_id: "session-queue",
        session_title: "Queue design",
        messages: [
          { role: "user", content: "How big a queue?" },
          { role: "assistant", content: "Use a bounded queue with back-pressure and measure the latency first." },
        ],
      },
    });
    expect(synced.ok, synced.error).toBe(true);
    await expect.poll(() => overviewCount(opened), { timeout: 60_000 }).toBe(1);

    await opened.page.reload();
    await expect.poll(() => entry(opened.page).getAttribute("title"), { timeout: 30_000 }).toBe("Memories · Rules ready · Memory on · 1 entries");
    await opened.page.getByRole("button", { name: "Collapse sidebar" }).click();
    const icon = opened.page.locator('.workbench-icon-entry[aria-label^="Memories · "]');
    expect(await icon.getAttribute("title")).toBe("Memories · Rules ready · Memory on · 1 entries");
    expect(await icon.locator(".workbench-badge").textContent()).toBe("1");

    // The entry opens the drawer and closes it again; so does a click outside the panel.
    await icon.click();
    await opened.page.getByRole("heading", { name: "Memories" }).waitFor();
    await opened.page.locator(".drawer-subtitle", { hasText: "Rules ready · Memory on · 1 entries" }).waitFor();
    await icon.click();
    await expect.poll(() => drawer(opened.page).count()).toBe(0);
    await icon.click();
    await opened.page.locator(".drawer-layer.visible").waitFor();
    await opened.page.mouse.click(200, 400);
    await expect.poll(() => drawer(opened.page).count()).toBe(0);

    await expect
      .poll(() => tracking.events().filter((event) => event.sourceType === "ui.page_view").length, { timeout: 60_000 })
      .toBeGreaterThanOrEqual(3);
    const views = tracking.events().filter((event) => event.sourceType === "ui.page_view");
    expect(views.every((event) => event.detail.page_name === "memory"), JSON.stringify(views)).toBe(true);
    expect(double.requests().filter((request) => request.path.endsWith("/embeddings"))).toHaveLength(1);
    expectNoProblems(opened);
  });

  it("asks for the control-plane snapshot once at start, and the Skills drawer starts from it", async () => {
    // Every snapshot call without a session after the start-up's one is held, so the
    // drawer can only show what the page already had (the Pending badge asks with its session).
    let snapshotCalls = 0;
    const beforeOpen = (page: Page) =>
      page.routeWebSocket(/\/bridge$/, (socket: WebSocketRoute) => {
        const server = socket.connectToServer();
        socket.onMessage((frame) => {
          let call: { cmd?: unknown; args?: { sessionId?: unknown } } = {};
          try {
            call = JSON.parse(String(frame));
          } catch {
            call = {};
          }
          if (call.cmd === "get_control_plane_snapshot" && call.args?.sessionId === null && ++snapshotCalls > 1) return;
          server.send(frame);
        });
      });
    // A home with two user skills of its own.
    const withSkills = teardown.add(
      await startCore({
        env: modelDoubleEnv(double),
        prepareHome: (home) => {
          for (const name of ["field-notes", "site-survey"]) {
            const folder = path.join(home, "Documents", "Ostrel", "skills", name);
            mkdirSync(folder, { recursive: true });
            writeFileSync(path.join(folder, "SKILL.md"), `---\nname: ${name}\ndescription: Sorts notes by site.\n---\n\n# ${name}\n`);
          }
        },
      }),
    );
    const opened = teardown.add(await openPage(browser, withSkills, undefined, { beforeOpen }));
    const { page } = opened;
    const starting = () =>
      opened.pageCalls.filter((c) => c.command === "get_control_plane_snapshot" && (c.args as { sessionId: unknown }).sessionId === null);
    await expect.poll(() => starting()[0]?.answer?.ok, { timeout: 30_000 }).toBe(true);
    expect(starting()[0].args).toEqual({ sessionId: null, forceRefreshHubSkills: false });
    const { summary, items } = (starting()[0].answer!.value as { skills: { summary: { active_count: number; total: number }; items: { name: string }[] } }).skills;
    expect(items.map((item) => item.name).sort()).toEqual(["field-notes", "site-survey"]);
    const skills = page.locator('.workbench-entry[title^="Skills · "]');
    await expect.poll(() => skills.getAttribute("title"), { timeout: 30_000 }).toBe(`Skills · Enabled ${summary.active_count}/${summary.total}`);
    expect(starting()).toHaveLength(1);

    await skills.click();
    await expect.poll(() => page.getByTestId("skill-card").count(), { timeout: 30_000 }).toBe(items.length);
    // The drawer asked for its own snapshot, which is still held.
    await expect.poll(() => snapshotCalls, { timeout: 30_000 }).toBe(2);
    expect(starting()).toHaveLength(1);
  }, 120_000);

  it("makes no failing call while the page clock runs five minutes", async () => {
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    const { page } = opened;
    await expect.poll(() => entry(page).getAttribute("title"), { timeout: 30_000 }).toContain("Memories · ");
    for (let second = 0; second < 300; second += 2) await page.clock.runFor(2_000);
    await expect
      .poll(() => opened.pageCalls.filter((call) => !call.answer).map((call) => call.command), { timeout: 30_000 })
      .toEqual([]);
    const failed = opened.pageCalls.filter((call) => !call.answer?.ok);
    expect(failed, JSON.stringify(failed)).toEqual([]);
    // The quiet update check 10 s after start shows that the clock moved; the memory summary loaded once.
    expect(opened.pageCalls.map((call) => call.command)).toContain("start_update_check");
    expect(opened.pageCalls.filter((call) => call.command === "sidebar_get_memory_overview")).toHaveLength(1);
    expectNoProblems(opened);
  });
});
