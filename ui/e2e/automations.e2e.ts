// The Automations drawer and scheduled runs against the real core, with the
// model double as the chat model: a task created, switched off and on, run
// at once (and pressed again after another program switched it off, when the
// core fires nothing), refused a switch to "Once" while edited, kept over a
// reload and deleted; a run
// taken into its own conversation "Scheduler - <name>" and reported back;
// a trigger fired while no page was open; and a run keeping its own
// conversation's permission mode (whose approval the core refuses, as
// nobody can answer it during an unattended run); and the sidebar's entry
// following a task another program scheduled as soon as the core broadcasts.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page, WebSocketRoute } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { modelDoubleEnv, startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };

interface Task {
  id: string;
  name: string;
  last_run_status?: string;
}

// Streamed turns get the answer; the turn's side calls (no stream) get an empty object.
const answers = (text: string) => [
  { text, for_stream: true, repeat: 20 },
  { text: "{}", for_stream: false, repeat: 200 },
];

async function call(opened: Pick<OpenedPage, "bridgeCall">, command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const answer = await opened.bridgeCall(command, args);
  if (!answer.ok) throw new Error(`${command} failed: ${answer.error}`);
  return answer.value;
}

async function createTask(opened: Pick<OpenedPage, "bridgeCall">, name: string, prompt: string): Promise<Task> {
  return (await call(opened, "scheduler_create_task", {
    request: { name, prompt, schedule: { kind: "daily", hour: 9, minute: 0 }, enabled: true },
  })) as Task;
}

const tasks = async (opened: Pick<OpenedPage, "bridgeCall">) => (await call(opened, "scheduler_list_tasks")) as Task[];

/** A tab on the core's address whose interface never runs: it only calls commands, as another program would. */
async function probe(browser: Browser, core: Core) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.route(/\/assets\//, (route) => route.abort());
  await page.goto(core.pageUrl(), { waitUntil: "load" });
  const bridgeCall = (command: string, args: Record<string, unknown> = {}) =>
    page.evaluate(
      ({ command, args }) =>
        new Promise<{ ok: boolean; value?: unknown; error?: string }>((resolve, reject) => {
          const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";
          const socket = new WebSocket(`ws://${location.host}/bridge`);
          socket.onopen = () => {
            socket.send(JSON.stringify({ token }));
            socket.send(JSON.stringify({ id: 1, cmd: command, args }));
          };
          socket.onmessage = (event) => {
            const frame = JSON.parse(String(event.data));
            if (frame.id !== 1) return;
            socket.close();
            resolve({ ok: frame.ok === true, value: frame.value, error: frame.error });
          };
          socket.onerror = () => reject(new Error(`The bridge failed during ${command}.`));
        }),
      { command, args },
    );
  return { bridgeCall, close: () => context.close() };
}

const chatTitle = (page: Page, text: string) => page.getByRole("heading", { level: 1, name: text, exact: true });
const currentSession = (page: Page) => page.evaluate(() => localStorage.getItem("patent-agent-current-session"));
const startChats = (opened: OpenedPage) =>
  opened.pageCalls.filter((c) => c.command === "start_chat").map((c) => (c.args as { request: Record<string, unknown> }).request);

describe("the Automations drawer and scheduled runs", () => {
  const teardown = new Teardown();
  let browser: Browser;

  beforeAll(async () => {
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  async function coreWithDouble(script: unknown): Promise<{ core: Core; double: LlmDouble }> {
    const double = teardown.add(await startLlmDouble(script));
    const core = teardown.add(await startCore({ env: modelDoubleEnv(double) }));
    return { core, double };
  }

  it("follows a task another program schedules on the core's broadcast, with the page's timers held", async () => {
    const { core } = await coreWithDouble(answers("Checked."));
    // The page's clock stands still, so the entry's 12 s reload never runs: only the broadcast can move it.
    const opened = teardown.add(await openPage(browser, core, undefined, { installClock: true }));
    const entry = opened.page.locator('.workbench-entry[title^="Automations"]');
    await expect.poll(() => entry.getAttribute("title"), slow).toBe("Automations · Active 0 · Running 0");
    const lists = () => opened.pageCalls.filter((c) => c.command === "scheduler_list_tasks").length;
    const listedBefore = lists();

    const other = await probe(browser, core);
    try {
      const created = await createTask(other, "Digest", "Sum up the news");
      await expect.poll(() => entry.getAttribute("title"), slow).toBe("Automations · Active 1 · Running 0");
      expect(lists()).toBeGreaterThan(listedBefore);
      await call(other, "scheduler_delete_task", { taskId: created.id });
      await expect.poll(() => entry.getAttribute("title"), slow).toBe("Automations · Active 0 · Running 0");
    } finally {
      await other.close();
    }
    expectNoProblems(opened);
  });

  it("creates, switches, runs, refuses to make one-time, keeps over a reload and deletes a task", async () => {
    const { core } = await coreWithDouble(answers("Checked."));
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const entry = page.locator('.workbench-entry[title^="Automations"]');
    const panel = page.locator(".drawer-panel");
    const message = panel.locator(".scheduler-message");
    await expect.poll(() => entry.getAttribute("title"), slow).toBe("Automations · Active 0 · Running 0");
    await entry.click();
    await panel.getByText("No scheduled tasks").waitFor();
    await panel.getByLabel("Task name").fill("Morning check");
    await panel.getByLabel("Prompt").fill("Say hello");
    await panel.getByRole("button", { name: "Create" }).click();
    await message.getByText("Saved.").waitFor();
    const card = panel.locator(".scheduler-task", { hasText: "Morning check" });
    await card.getByText("Daily 09:00").waitFor();
    await card.getByText("Status: enabled").waitFor();
    await expect.poll(() => entry.getAttribute("title"), slow).toBe("Automations · Active 1 · Running 0");

    await card.getByRole("button", { name: "Disable" }).click();
    await card.getByText("Status: disabled").waitFor();
    expect(await card.getByRole("button", { name: "Run now" }).isDisabled()).toBe(true);
    await card.getByRole("button", { name: "Enable" }).click();
    await card.getByText("Status: enabled").waitFor();

    await card.getByRole("button", { name: "Run now" }).click();
    await message.getByText("Task triggered.").waitFor();
    // Switched off by another program while the drawer still shows it on: the core fires nothing.
    // The drawer reloads its list every 12 s, so on a slow machine it may already show the task
    // off, and then it offers no run.
    const [shown] = await tasks(opened);
    await call(opened, "scheduler_set_enabled", { taskId: shown.id, enabled: false });
    const runNow = card.getByRole("button", { name: "Run now" });
    if (await runNow.isEnabled()) {
      await runNow.click();
      await message.getByText("Task was not triggered (possibly deduplicated or disabled).").waitFor();
    }
    await card.getByText("Status: disabled").waitFor();
    expect(await runNow.isDisabled()).toBe(true);
    await card.getByRole("button", { name: "Enable" }).click();
    await card.getByText("Status: enabled").waitFor();

    await card.getByRole("button", { name: "Edit" }).click();
    await panel.getByRole("heading", { name: "Edit Task" }).waitFor();
    await panel.getByLabel("Frequency").selectOption("once");
    await panel.getByRole("button", { name: "Save" }).click();
    await message.getByText("Editing cannot convert a task to one-time yet. Cancel edit and create a new task.").waitFor();
    await panel.getByRole("button", { name: "Cancel" }).click();

    // The badge of the collapsed sidebar.
    await panel.getByRole("button", { name: "Close" }).first().click();
    await expect.poll(() => page.locator('[data-testid="drawer-layer"]').count()).toBe(0);
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    const icon = page.locator('.workbench-icon-entry[aria-label^="Automations"]');
    await expect.poll(() => icon.locator(".workbench-badge").textContent(), slow).toBe("1");
    await page.getByRole("button", { name: "Expand sidebar" }).click();

    await page.reload();
    await entry.click();
    await card.getByText("Daily 09:00").waitFor();
    await card.getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("alertdialog");
    await dialog.getByText('After deleting "Morning check", it will be removed from the task list').waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await panel.getByText("No scheduled tasks").waitFor();
    expect(await tasks(opened)).toEqual([]);
    await expect.poll(() => entry.getAttribute("title"), slow).toBe("Automations · Active 0 · Running 0");
    expectNoProblems(opened);
  });

  it("runs a triggered task in its own conversation and reports it, and a second run after the first in the same one", async () => {
    const { core, double } = await coreWithDouble(answers("Here is your digest."));
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const task = await createTask(opened, "Daily digest", "Summarise my day");
    const trigger = (await call(opened, "scheduler_run_now", { taskId: task.id })) as { run_id: string };
    await chatTitle(page, "Scheduler - Daily digest").waitFor(slow);
    expect(await currentSession(page)).toBe(`scheduled::${task.id}`);
    await page.getByText("Here is your digest.").first().waitFor(slow);
    expect(opened.pageCalls.find((c) => c.command === "scheduler_ack_trigger")?.args).toEqual({ runId: trigger.run_id });
    await expect.poll(async () => (await tasks(opened))[0].last_run_status, slow).toBe("completed");
    const first = startChats(opened)[0];
    expect(first).toMatchObject({ session_id: `scheduled::${task.id}`, execution_context: { kind: "scheduled_run", task_id: task.id, run_id: trigger.run_id } });

    const second = (await call(opened, "scheduler_run_now", { taskId: task.id })) as { run_id: string } | null;
    expect(second?.run_id).not.toBe(trigger.run_id);
    await expect.poll(() => startChats(opened).length, slow).toBe(2);
    expect(startChats(opened)[1].session_id).toBe(`scheduled::${task.id}`);
    await expect.poll(() => page.getByText("Here is your digest.").count(), slow).toBe(2);
    await expect.poll(async () => (await tasks(opened))[0].last_run_status, slow).toBe("completed");
    const stored = (await call(opened, "get_chat_session", { sessionId: `scheduled::${task.id}` })) as { title: string; messages: { role: string; content: string }[] };
    expect(stored.title).toBe("Scheduler - Daily digest");
    expect(stored.messages.filter((m) => m.role === "user").map((m) => m.content)).toEqual(["Summarise my day", "Summarise my day"]);
    expect(double.requests().length).toBeGreaterThan(0);
    expectNoProblems(opened);
  }, 180_000);

  it("runs a trigger fired before the page opened once, also when it also arrives as an event", async () => {
    const { core } = await coreWithDouble(answers("Waiting report."));
    const other = await probe(browser, core);
    const missed = await createTask(other, "Night report", "Report the night");
    const fired = (await call(other, "scheduler_run_now", { taskId: missed.id })) as { run_id: string };
    expect(((await call(other, "scheduler_list_pending_triggers")) as { run_id: string }[]).map((t) => t.run_id)).toEqual([fired.run_id]);
    const both = await createTask(other, "Both ways", "Report twice");

    // The page's pending-list call and acknowledgements wait until the second trigger came as an event too.
    const held: Array<() => void> = [];
    let holding = true;
    const beforeOpen = (page: Page) =>
      page.routeWebSocket(/\/bridge$/, (socket: WebSocketRoute) => {
        const server = socket.connectToServer();
        socket.onMessage((frame) => {
          const cmd = (() => {
            try {
              return JSON.parse(String(frame)).cmd as string | undefined;
            } catch {
              return undefined;
            }
          })();
          if (holding && (cmd === "scheduler_list_pending_triggers" || cmd === "scheduler_ack_trigger")) held.push(() => server.send(frame));
          else server.send(frame);
        });
      });
    const opened = teardown.add(await openPage(browser, core, undefined, { beforeOpen }));
    await expect.poll(() => held.length, slow).toBe(1);
    const event = (await call(other, "scheduler_run_now", { taskId: both.id })) as { run_id: string };
    await expect.poll(() => startChats(opened).length, slow).toBe(1);
    holding = false;
    for (const send of held.splice(0)) send();

    await expect.poll(() => startChats(opened).length, slow).toBe(2);
    await expect.poll(async () => (await tasks(other)).map((t) => t.last_run_status), slow).toEqual(["completed", "completed"]);
    expect(startChats(opened).map((r) => (r.execution_context as { run_id: string }).run_id).sort()).toEqual([fired.run_id, event.run_id].sort());
    expect((await call(other, "scheduler_list_pending_triggers")) as unknown[]).toEqual([]);
    await other.close();
    expectNoProblems(opened);
  }, 180_000);

  // The drawer's "Run now" and a timed one-time task, with the page open before
  // and after the trigger: each runs to "completed" and the drawer says so.
  const drawerOf = (page: Page) => ({ entry: page.locator('.workbench-entry[title^="Automations"]'), panel: page.locator(".drawer-panel") });
  const inOneTimeAt = (ms: number) => {
    const at = new Date(Date.now() + ms);
    return { iso: at.toISOString().replace(/\.\d{3}Z$/, "Z"), hour: at.getHours(), minute: at.getMinutes() };
  };
  async function createOneTime(opened: Pick<OpenedPage, "bridgeCall">, name: string, prompt: string, dueInMs: number): Promise<Task> {
    const due = inOneTimeAt(dueInMs);
    return (await call(opened, "scheduler_create_task", {
      request: { name, prompt, schedule: { kind: "daily", hour: due.hour, minute: due.minute }, enabled: true, one_time_at: due.iso },
    })) as Task;
  }
  async function expectCompletedInDrawer(page: Page, name: string, oneTime: boolean) {
    const { entry, panel } = drawerOf(page);
    if ((await panel.count()) === 0) await entry.click();
    if (oneTime) await panel.getByRole("button", { name: /^Completed \(1\)/ }).click();
    const card = panel.locator(".scheduler-task", { hasText: name });
    await card.getByText(/^Last run: completed/).waitFor(slow);
    if (oneTime) await card.getByText("Status: completed (one-time)").waitFor();
  }
  const scheduledStart = (opened: OpenedPage, taskId: string) =>
    startChats(opened).find((r) => (r.execution_context as { task_id?: string } | undefined)?.task_id === taskId);

  it("runs a task from the drawer's Run now to completed and shows the outcome in the drawer", async () => {
    const { core } = await coreWithDouble(answers("Your brief is ready."));
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const { entry, panel } = drawerOf(page);
    await entry.click();
    await panel.getByText("No scheduled tasks").waitFor();
    await panel.getByLabel("Task name").fill("Morning brief");
    await panel.getByLabel("Prompt").fill("Brief me");
    await panel.getByRole("button", { name: "Create" }).click();
    await panel.locator(".scheduler-message").getByText("Saved.").waitFor();
    const card = panel.locator(".scheduler-task", { hasText: "Morning brief" });
    await card.getByRole("button", { name: "Run now" }).click();
    await panel.locator(".scheduler-message").getByText("Task triggered.").waitFor();

    const [task] = await tasks(opened);
    await expect.poll(() => opened.pageCalls.some((c) => c.command === "scheduler_ack_trigger"), slow).toBe(true);
    await expect.poll(() => scheduledStart(opened, task.id) !== undefined, slow).toBe(true);
    expect(scheduledStart(opened, task.id)).toMatchObject({ session_id: `scheduled::${task.id}`, execution_context: { kind: "scheduled_run" } });
    // The drawer stayed open over the run's conversation and shows how the run ended.
    await card.getByText(/^Last run: completed/).waitFor(slow);
    await chatTitle(page, "Scheduler - Morning brief").waitFor(slow);
    await page.getByText("Your brief is ready.").first().waitFor(slow);
    const finished = opened.pageCalls.filter((c) => c.command === "scheduler_finish_run");
    expect(finished.map((c) => (c.args as { request: { status: string } }).request.status)).toEqual(["completed"]);
    expectNoProblems(opened);
  }, 180_000);

  it("runs a timed task that comes due while the page is open, and one that came due before it opened", async () => {
    // The core's timer looks every 3 s instead of every 30 s.
    const double = teardown.add(await startLlmDouble(answers("Timed answer.")));
    const core = teardown.add(await startCore({ env: { ...modelDoubleEnv(double), OSTREL_TEST_TIME_SCALE: "0.1" } }));

    // Came due while no page was open: it waits in the core's pending list.
    const other = await probe(browser, core);
    const early = await createOneTime(other, "Early check", "Check early", 2_000);
    await expect
      .poll(async () => ((await call(other, "scheduler_list_pending_triggers")) as { task_id: string; trigger_source: string }[]).map((t) => [t.task_id, t.trigger_source]), slow)
      .toEqual([[early.id, "timer"]]);
    await other.close();

    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await expect.poll(() => scheduledStart(opened, early.id) !== undefined, slow).toBe(true);
    await chatTitle(page, "Scheduler - Early check").waitFor(slow);
    await expectCompletedInDrawer(page, "Early check", true);

    // Comes due while the page and the drawer are open.
    const late = await createOneTime(opened, "Late check", "Check late", 4_000);
    await expect.poll(() => scheduledStart(opened, late.id) !== undefined, slow).toBe(true);
    await expect.poll(async () => (await tasks(opened)).find((t) => t.id === late.id)?.last_run_status, slow).toBe("completed");
    const { panel } = drawerOf(page);
    expect(await panel.count()).toBe(1);
    await panel.locator(".scheduler-task", { hasText: "Late check" }).getByText(/^Last run: completed/).waitFor(slow);
    expect((await call(opened, "scheduler_list_pending_triggers")) as unknown[]).toEqual([]);
    expectNoProblems(opened);
  }, 180_000);

  it("runs a trigger fired while the page's connection was down once it is back", async () => {
    const { core } = await coreWithDouble(answers("Back again."));
    const other = await probe(browser, core);
    const task = await createTask(other, "Gap check", "Check the gap");
    // The page's sockets as the test relays them; the second one reaches the core only when released.
    const connections: { page: WebSocketRoute; release: () => void }[] = [];
    const beforeOpen = (page: Page) =>
      page.routeWebSocket(/\/bridge$/, (socket: WebSocketRoute) => {
        const held: (string | Buffer)[] = [];
        let server: ReturnType<WebSocketRoute["connectToServer"]> | null = null;
        const release = () => {
          server = socket.connectToServer();
          for (const frame of held.splice(0)) server.send(frame);
        };
        socket.onMessage((frame) => (server ? server.send(frame) : held.push(frame)));
        connections.push({ page: socket, release });
        if (connections.length === 1) release();
      });
    const opened = teardown.add(await openPage(browser, core, undefined, { beforeOpen }));
    const listed = () => opened.pageCalls.filter((c) => c.command === "scheduler_list_pending_triggers" && c.answer?.ok).length;
    await expect.poll(listed, slow).toBe(1);

    await connections[0].page.close();
    await expect.poll(() => connections.length, slow).toBe(2);
    const fired = (await call(other, "scheduler_run_now", { taskId: task.id })) as { run_id: string };
    expect(startChats(opened)).toHaveLength(0);
    connections[1].release();

    await expect.poll(listed, slow).toBe(2);
    await expect.poll(async () => (await tasks(other))[0].last_run_status, slow).toBe("completed");
    expect(startChats(opened).map((r) => (r.execution_context as { run_id: string }).run_id)).toEqual([fired.run_id]);
    await other.close();
  }, 180_000);

  it("runs with its own conversation's permission mode, not the one on screen", async () => {
    const { core, double } = await coreWithDouble([
      { tool_calls: [{ id: "call_run", name: "exec", arguments: { action: "run", command: "sh", args: ["-c", "echo scheduled"] } }], for_stream: true },
      { text: "Done.", for_stream: true, repeat: 5 },
      { text: "{}", for_stream: false, repeat: 200 },
    ]);
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    const task = await createTask(opened, "Careful run", "Run the check");
    await call(opened, "save_chat_session", {
      request: { session: { id: "session-open", title: "Open chat", createdAt: Date.now(), updatedAt: Date.now(), messages: [] } },
    });
    await page.evaluate((taskId) => {
      localStorage.setItem("ostrel-chat-permission-modes", JSON.stringify({ [`scheduled::${taskId}`]: "default_permissions", "session-open": "full_access" }));
      localStorage.setItem("patent-agent-current-session", "session-open");
    }, task.id);
    await page.reload();
    await chatTitle(page, "Open chat").waitFor(slow);
    await call(opened, "scheduler_run_now", { taskId: task.id });
    await expect.poll(() => startChats(opened).length, slow).toBe(1);
    expect(startChats(opened)[0]).toMatchObject({ session_id: `scheduled::${task.id}`, permission_mode: "default_permissions" });
    // "Ask each time" holds the command for an approval, which the core refuses at once in an
    // unattended run (with "No prompts in this chat" it would have run): the model is told so.
    await expect
      .poll(() => double.requests().some((r) => JSON.stringify(r.body).includes("nobody can give it during an unattended scheduled run")), slow)
      .toBe(true);
    await page.getByText("Done.").first().waitFor(slow);
    expect(await page.getByRole("region", { name: "Needs your approval" }).count()).toBe(0);
    expectNoProblems(opened);
  }, 180_000);
});
