// Tool calls as a person meets them in the chat window: a question card
// answered, an exec approval granted and refused, a tool step's label and
// summary, a chat set to run without prompts, and a file and a working folder
// added through the desktop picker.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage, setCoreLanguage, submitComposer } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble, type LlmRequest } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";
import { seriousFindings } from "./support/axe";
import { t } from "../src/i18n/catalogue";
import "../src/i18n/entries/cards";

const slow = { timeout: 60_000 };

interface ChatMessage {
  role: string;
  content?: unknown;
  tool_call_id?: string;
}

/**
 * The chat requests that offered tools (the task check offers none), once the
 * double has reported `total` requests (its report may trail its answer).
 */
async function turnRequests(double: LlmDouble, total: number): Promise<LlmRequest[]> {
  return (await double.waitForRequests(total)).filter((request) => {
    const body = request.body as { tools?: unknown[] } | null;
    return request.path.endsWith("/chat/completions") && Array.isArray(body?.tools) && body.tools.length > 0;
  });
}

/** What the model was told a tool call gave back, in the request that followed it. */
function toolResult(request: LlmRequest, callId: string): string {
  const messages = (request.body as { messages: ChatMessage[] }).messages;
  const message = messages.find((m) => m.role === "tool" && m.tool_call_id === callId);
  if (!message) throw new Error(`No result of ${callId} in ${JSON.stringify(messages)}`);
  return typeof message.content === "string" ? message.content : JSON.stringify(message.content);
}

/** The answer to the check, at the start of a later turn, of whether the person changed the task. */
function missionKept(latest: string) {
  return {
    text: JSON.stringify({
      relation: "continue",
      confidence: 0.9,
      objective_candidate: null,
      constraints_delta: [],
      evidence_quote: latest,
      reason: "same task",
    }),
    for_body_containing: "You are mission_router",
  };
}

describe("tool steps in the chat window", () => {
  const teardown = new Teardown();
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-e2e-picker-"));
  const pickerScript = path.join(folder, "picker.jsonl");
  const pickedFile = path.join(folder, "budget notes.txt");
  const pickedFolder = path.join(folder, "Field notes");
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    writeFileSync(pickedFile, "rent 900\nfood 300\n");
    mkdirSync(pickedFolder);
    // One answer per dialog, in the order the tests below open them.
    writeFileSync(pickerScript, `${JSON.stringify([pickedFile])}\n${JSON.stringify([pickedFolder])}\n`);
    core = teardown.add(await startCore({ env: { OSTREL_PICKER_SCRIPT: pickerScript } }));
    browser = teardown.add(await launchBrowser());
  });
  afterAll(async () => {
    await teardown.run();
    rmSync(folder, { recursive: true, force: true });
  });

  let conversations = 0;

  /**
   * A fresh page on a model double of its own, saved as the user's endpoint,
   * in a conversation of its own that already has a title, so the only chat
   * requests are the turn's own, answered in order.
   */
  async function openWith(answers: unknown[]): Promise<{ opened: OpenedPage; double: LlmDouble; sessionId: string }> {
    const double = teardown.add(await startLlmDouble(answers));
    // The page as the desktop window shows it: files and folders come from the core's picker.
    const opened = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow: true }));
    await useDoubleAsOwnEndpoint(opened, double);
    const title = `Errands ${++conversations}`;
    const sessionId = `session-tool-steps-${conversations}`;
    await seedSession(opened, {
      id: sessionId,
      title,
      messages: [
        { role: "user", content: "Hello" },
        { role: "assistant", content: "Hello, how can I help?" },
      ],
    });
    await opened.page.reload();
    await opened.page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await expect.poll(() => opened.page.getByRole("heading", { level: 1 }).textContent(), slow).toBe(title);
    await opened.page.getByText("Hello, how can I help?").waitFor();
    return { opened, double, sessionId };
  }

  it("shows the model's question and gives the chosen answer back to the model", async () => {
    const { opened, double } = await openWith([
      {
        tool_calls: [
          {
            id: "call_ask",
            name: "ask",
            arguments: { question: "Which city should I plan for?", options: ["Lisbon", "Porto"] },
          },
        ],
      },
      { text: ["Planning ", "for Porto."] },
    ]);
    const { page } = opened;
    await sendMessage(opened, "Plan a weekend trip");

    const card = page.getByRole("region", { name: "Question" });
    await expect.poll(() => card.getByText("Which city should I plan for?").isVisible(), slow).toBe(true);
    // An open question takes several choices: pick, then submit the pick.
    await card.getByRole("button", { name: "Porto" }).click();
    await card.getByRole("button", { name: "Submit selected (1)" }).click();

    await expect.poll(() => page.getByText("Planning for Porto.").isVisible(), slow).toBe(true);
    await expect.poll(() => card.count()).toBe(0);
    const [, afterAnswer] = await turnRequests(double, 2);
    expect(toolResult(afterAnswer, "call_ask")).toContain('"response":"Porto"');
    expectNoProblems(opened);
  });

  it("runs an approved command and stops the turn on a refused one, which the model learns of", async () => {
    // The turn's answers wait for streamed requests: the automatic review of
    // each run asks the double too, without a stream, and gets no verdict.
    const run = (id: string, script: string) => ({
      tool_calls: [{ id, name: "exec", arguments: { action: "run", command: "sh", args: ["-c", script] } }],
      for_stream: true,
    });
    const { opened, double, sessionId } = await openWith([
      run("call_yes", "printf 'kept' > approved.txt && echo wrote the approved file"),
      run("call_no", "printf 'never' > refused.txt && echo wrote the refused file"),
    ]);
    const { page } = opened;
    await sendMessage(opened, "Write the two files");

    const card = page.getByRole("region", { name: "Needs your approval" });
    // A shell script is confirmed each time: the proposal names the command.
    await expect
      .poll(() => card.locator(".card-headline").textContent(), slow)
      .toBe(`Run local command sh -c "printf 'kept' > approved.txt && echo wrote the approved file"`);
    expect(await card.locator(".badge").allTextContents()).toEqual(["Shell wrapper", "Current session", "Foreground run"]);
    // The card takes the focus as it appears, by keys its answers are a few Tab presses away.
    const holdsFocus = (target: typeof card) => target.evaluate((el) => el === document.activeElement);
    const tabTo = async (name: string) => {
      for (let presses = 1; presses <= 4; presses++) {
        await page.keyboard.press("Tab");
        if (await holdsFocus(card.getByRole("button", { name }))) return presses;
      }
      return 0;
    };
    await expect.poll(() => holdsFocus(card), slow).toBe(true);
    expect(await tabTo("Continue")).toBeGreaterThan(0);
    await page.keyboard.press("Enter");

    // The second call asks again; this time the person declines, which ends the turn.
    await expect.poll(() => card.locator(".card-headline").textContent(), slow).toContain("refused.txt");
    await expect.poll(() => holdsFocus(card), slow).toBe(true);
    expect(await tabTo("Not now")).toBeGreaterThan(0);
    await page.keyboard.press("Enter");
    await expect
      .poll(() => page.getByText("Cancelled the run operation because you rejected the approval.").isVisible(), slow)
      .toBe(true);
    // The answered card is gone; the focus went on to the composer, not to the page's body.
    await expect.poll(() => holdsFocus(page.getByRole("textbox", { name: "Message" })), slow).toBe(true);
    // Two calls, each counted once beside its approval; the refused one shows as refused.
    await page.getByRole("button", { name: /\b2 Tool calls/ }).click();
    const headline = (id: string) => page.locator(`[data-tool-call-id="${id}"] .tool-step-headline`).textContent();
    await expect.poll(() => headline("call_no"), slow).toBe("Command refused, not run");
    expect(await headline("call_yes")).toBe("Command finished");
    expect(await page.locator('[data-tool-call-id="call_no"]').getAttribute("class")).toContain("tool-step-stopped");

    const [, afterApproved] = await turnRequests(double, 2);
    expect(toolResult(afterApproved, "call_yes")).toContain("wrote the approved file");
    const workspace = path.join(core.home, "Documents", "Ostrel", "sessions", sessionId);
    expect(readFileSync(path.join(workspace, "approved.txt"), "utf8")).toBe("kept");
    expect(existsSync(path.join(workspace, "refused.txt"))).toBe(false);

    // The next turn tells the model the run was refused (that turn first
    // asks the model whether the person changed the task).
    // The turn's answer waits for its streamed request: the update of the
    // mission's progress after the last answer asks without a stream.
    await double.enqueue([missionKept("Why did you stop?"), { text: "Understood, I will leave it.", for_stream: true }]);
    await sendMessage(opened, "Why did you stop?");
    await expect.poll(() => page.getByText("Understood, I will leave it.").isVisible(), slow).toBe(true);
    const next = (await turnRequests(double, 4))[2];
    expect(JSON.stringify(next.body)).toContain("rejected the approval");
    expectNoProblems(opened);
  });

  it("shows one refused approval as one refused step, with no success mark", async () => {
    const { opened } = await openWith([
      { tool_calls: [{ id: "call_only", name: "exec", arguments: { action: "run", command: "sh", args: ["-c", "echo never"] } }] },
    ]);
    const { page } = opened;
    await sendMessage(opened, "Say never");
    const card = page.getByRole("region", { name: "Needs your approval" });
    await expect.poll(() => card.locator(".card-headline").count(), slow).toBe(1);
    await card.getByRole("button", { name: "Not now" }).click();
    await expect
      .poll(() => page.getByText("Cancelled the run operation because you rejected the approval.").isVisible(), slow)
      .toBe(true);
    await page.getByRole("button", { name: /\b1 Tool call(?!s)/ }).click();
    const block = page.locator(".tool-activity").first();
    await expect.poll(() => block.locator(".tool-step-line").count(), slow).toBe(1);
    expect(await block.locator(".tool-step-headline").allTextContents()).toEqual(["Command refused, not run"]);
    expect(await block.locator(".tool-step-line").getAttribute("class")).toContain("tool-step-stopped");
    expect(await block.textContent()).not.toContain("✓");
    expectNoProblems(opened);
  });

  // The core writes the answer of a declined approval in the turn's reply language, with the
  // action's name and the proposal's English summary: the page shows all of it in its own
  // language, the command as written, live and after a reload, and in the other language too.
  it("words a declined approval's answer on a Chinese and a Japanese page, live and after a reload", async () => {
    const shown = {
      zh: "已按你的选择取消本次“运行”操作，未执行变更：运行本地命令 true",
      ja: "承認が却下されたため、「実行」の操作をキャンセルしました。変更は実行していません：ローカルコマンド true を実行",
    };
    const stored = {
      zh: "已按你的选择取消本次 run 操作，未执行变更：Run local command true",
      ja: "承認が却下されたため、run 操作をキャンセルしました。変更は実行していません: Run local command true",
    };
    try {
      for (const [lang, other] of [["zh", "ja"], ["ja", "zh"]] as const) {
        await setCoreLanguage(browser, core, lang);
        const { opened, sessionId } = await openWith([
          { tool_calls: [{ id: `call_${lang}`, name: "exec", arguments: { action: "run", command: "true" } }], for_stream: true },
        ]);
        const { page } = opened;
        await opened.preferencesRead();
        const field = page.getByRole("textbox").last();
        await field.fill("Run true");
        await submitComposer(field);
        const card = page.getByRole("region", { name: t("cards.approval.header", lang) });
        await card.getByRole("button", { name: t("cards.approval.notNow", lang) }).click();
        const answer = page.getByText(shown[lang], { exact: true });
        await answer.waitFor(slow);
        const lastAnswer = async () => {
          const value = (await opened.bridgeCall("get_chat_session", { sessionId })).value as { messages: { content: string }[] };
          return value.messages.at(-1)?.content;
        };
        // Stored as the core wrote it for this turn: later turns send the model that text.
        await expect.poll(lastAnswer, slow).toBe(stored[lang]);
        expect(await seriousFindings(page)).toEqual([]);

        await page.reload();
        await answer.waitFor(slow);
        expect(await page.locator(".chat-viewport").innerText()).not.toMatch(/Run local command|\brun\b|Cancelled/);
        // Opened on a page in the other language, the same stored answer reads in that one.
        const set = await opened.bridgeCall("set_ui_language", { language: other });
        expect(set.ok, set.error).toBe(true);
        await page.reload();
        await page.getByText(shown[other], { exact: true }).waitFor(slow);
        expectNoProblems(opened);
        await opened.close();
      }
    } finally {
      await setCoreLanguage(browser, core, "en");
    }
  });

  it("says a command is running while it runs, and finished once it has", async () => {
    const waitForGo = "while [ ! -f go ]; do sleep 0.1; done; echo went";
    const { opened, sessionId } = await openWith([
      { tool_calls: [{ id: "call_wait", name: "exec", arguments: { action: "run", command: "sh", args: ["-c", waitForGo] } }] },
      { text: "It went." },
    ]);
    const { page } = opened;
    await page.getByRole("button", { name: "Smart confirm (recommended)", exact: true }).click();
    await page.getByRole("menuitemradio", { name: /^No prompts in this chat/ }).click();
    await sendMessage(opened, "Wait for the signal");

    const header = page.locator(".tool-activity-header").first();
    await expect.poll(() => header.count(), slow).toBe(1);
    if ((await header.getAttribute("aria-expanded")) === "false") await header.click();
    const headline = page.locator('[data-tool-call-id="call_wait"] .tool-step-headline');
    await expect.poll(() => headline.textContent(), slow).toBe("Running command");
    expect(await page.locator('[data-tool-call-id="call_wait"] .spinner').count()).toBe(1);

    writeFileSync(path.join(core.home, "Documents", "Ostrel", "sessions", sessionId, "go"), "");
    await expect.poll(() => page.getByText("It went.").isVisible(), slow).toBe(true);
    const folded = page.getByRole("button", { name: /\b1 Tool call(?!s)/ });
    if ((await folded.getAttribute("aria-expanded")) === "false") await folded.click();
    await expect.poll(() => headline.textContent(), slow).toBe("Command finished");
    expectNoProblems(opened);
  });

  it("runs a command without asking once the chat is set to no prompts, a mode kept across a reload", async () => {
    const { opened, sessionId } = await openWith([
      {
        tool_calls: [
          { id: "call_free", name: "exec", arguments: { action: "run", command: "sh", args: ["-c", "printf 'free' > free.txt"] } },
        ],
      },
      { text: "Wrote it without asking." },
    ]);
    const { page } = opened;
    await page.getByRole("button", { name: "Smart confirm (recommended)", exact: true }).click();
    await page.getByRole("menuitemradio", { name: /^No prompts in this chat/ }).click();
    await expect.poll(() => page.getByText("No prompts", { exact: true }).isVisible(), slow).toBe(true);
    // The chat keeps its mode across a reload.
    await page.reload();
    await page.getByText("Hello, how can I help?").waitFor(slow);
    await expect.poll(() => page.getByText("No prompts", { exact: true }).isVisible(), slow).toBe(true);

    await sendMessage(opened, "Write the file");
    await expect.poll(() => page.getByText("Wrote it without asking.").isVisible(), slow).toBe(true);
    expect(await page.getByRole("region", { name: "Needs your approval" }).count()).toBe(0);
    const workspace = path.join(core.home, "Documents", "Ostrel", "sessions", sessionId);
    expect(readFileSync(path.join(workspace, "free.txt"), "utf8")).toBe("free");
    expectNoProblems(opened);
  });

  it("ends an approved python run that wrote a chart with no running step and with its footer, also after a reload", async () => {
    const chart = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    const { opened, sessionId } = await openWith([
      { tool_calls: [{ id: "call_py", name: "python", arguments: { action: "run", script_ref: "@session/plot.py", output_dir_ref: "@session/out" } }], for_stream: true },
      { text: "Chart ready.", for_stream: true },
    ]);
    // A script the person put in the chat's folder, not one the agent wrote: its run is asked about.
    const workspace = path.join(core.home, "Documents", "Ostrel", "sessions", sessionId);
    mkdirSync(workspace, { recursive: true });
    writeFileSync(path.join(workspace, "plot.py"), [
      "import base64, os",
      `data = base64.b64decode('${chart}')`,
      "open(os.path.join(os.environ['OSTREL_PYTHON_OUTPUT_DIR'], 'chart.png'), 'wb').write(data)",
      "print('plotted')",
    ].join("\n"));
    const { page } = opened;
    await sendMessage(opened, "Plot it");
    const card = page.getByRole("region", { name: "Needs your approval" });
    await card.getByRole("button", { name: "Continue" }).click({ timeout: 120_000 });
    await expect.poll(() => page.getByText("Chart ready.").isVisible(), { timeout: 120_000 }).toBe(true);
    expect(existsSync(path.join(workspace, "out", "chart.png"))).toBe(true);

    const finished = async () => {
      await expect.poll(() => page.getByText(/Running Tools/).count(), slow).toBe(0);
      expect(await page.locator(".tool-activity-running").count()).toBe(0);
      expect(await card.count()).toBe(0);
      // The turn's footer: its duration and Copy, shown on hover.
      const turn = page.locator(".turn-copy-wrapper").filter({ hasText: "Chart ready." });
      await turn.hover();
      const footer = turn.locator(":scope > .message-actions");
      await expect.poll(() => footer.isVisible(), slow).toBe(true);
      expect(await footer.textContent()).toMatch(/^Turn \S+Copy$/);
    };
    await finished();
    // The stored session shows the same once the page is loaded again.
    await page.reload();
    await page.locator(".conversation-list").getByText(`Errands ${conversations}`, { exact: true }).click();
    await page.getByText("Chart ready.").waitFor(slow);
    await finished();
    expectNoProblems(opened);
  });

  it("shows a finished tool step with its label and summary", async () => {
    const { opened } = await openWith([
      {
        tool_calls: [
          {
            id: "call_write",
            name: "files",
            arguments: { action: "write", path_ref: "@session/notes/hello.txt", content: "hi there" },
          },
        ],
      },
      { text: "Saved your note." },
    ]);
    const { page } = opened;
    await sendMessage(opened, "Save a note");

    await expect.poll(() => page.getByText("Saved your note.").isVisible(), slow).toBe(true);
    // The finished group is folded; opening it shows the step's line.
    await page.getByRole("button", { name: /\b1 Tool call(?!s)/ }).click();
    const step = page.locator('[data-tool-call-id="call_write"]');
    await expect.poll(() => step.isVisible(), slow).toBe(true);
    const summary = await step.locator(".tool-step-content > *").allTextContents();
    expect(summary[0]).toBe("Writing file");
    expect(summary).toContain("File: hello.txt");
    expect(summary).toContain("Content 8 chars");
    expectNoProblems(opened);
  });

  it("attaches a file from the desktop picker and sends it with the message", async () => {
    const { opened, double } = await openWith([{ text: "Your budget has two lines." }]);
    const { page } = opened;
    await page.getByRole("button", { name: "Upload file (documents, images, skill package)" }).click();
    await expect.poll(() => page.getByText("budget notes.txt").isVisible(), slow).toBe(true);
    const asked = readFileSync(`${pickerScript}.asked`, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    expect(asked).toEqual([expect.objectContaining({ title: "Select file(s) to attach", mode: "several_files" })]);

    await sendMessage(opened, "Summarise the attached budget");
    await expect.poll(() => page.getByText("Your budget has two lines.").isVisible(), slow).toBe(true);
    const [request] = await turnRequests(double, 1);
    const said = (request.body as { messages: ChatMessage[] }).messages.filter((m) => m.role === "user");
    expect(said.map((m) => m.content)).toContainEqual(
      expect.stringMatching(/^Summarise the attached budget\n[\s\S]*budget notes\.txt \[txt text\] -> @upload:\S+/),
    );
    expectNoProblems(opened);
  });

  it("adds a working folder from the desktop picker and removes it again", async () => {
    const { opened, sessionId } = await openWith([]);
    const { page } = opened;
    const mounts = async () => {
      const answer = await opened.bridgeCall("get_session_folder_mounts", { sessionId });
      expect(answer.ok, answer.error).toBe(true);
      return (answer.value as { root_path?: string; rootPath?: string }[]).map((m) => m.root_path ?? m.rootPath);
    };
    const chip = page.locator(".folder-chip").filter({ hasText: "Field notes" });
    await page.getByRole("button", { name: "Add multiple working folders", exact: true }).click();
    await expect.poll(() => chip.isVisible(), slow).toBe(true);
    expect(await chip.getAttribute("title")).toContain(pickedFolder);
    expect(await mounts()).toEqual([pickedFolder]);

    await chip.getByRole("button", { name: "Remove working folder" }).click();
    await expect.poll(() => chip.count(), slow).toBe(0);
    await expect.poll(mounts, slow).toEqual([]);
    expectNoProblems(opened);
  });
});
