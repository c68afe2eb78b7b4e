// The window as a keyboard and screen reader user meets it: an accessibility
// scan (axe-core) of the main views, the composer's chips, every drawer and
// the dialogs they open, in both colour modes; dialogs that take the focus,
// keep Tab inside and close on Escape or a press outside, popovers and menus
// that close the same way, the focus in the composer after New Task, each
// message's actions by keys, right-to-left text, the composer's label, and
// drawers and the home screen's chips holding still when motion is reduced.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import JSZip from "jszip";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, seedSignIn, useDoubleAsOwnEndpoint } from "./support/seed";
import { startShareServiceDouble, type ShareServiceDouble } from "./support/shareServiceDouble";
import { userSkillsFolder } from "./support/skills";
import { Teardown } from "./support/teardown";
import { seriousFindings, type Finding } from "./support/axe";

const wait = { timeout: 60_000 };

/** The contrast ratio of an element's text colour on its own background colour (both opaque). */
const contrastOf = (target: Locator) =>
  target.evaluate((el) => {
    const channels = (colour: string) => (colour.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
    const luminance = (colour: string) => {
      const [r, g, b] = channels(colour).map((c) => {
        const s = c / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const style = getComputedStyle(el);
    const [light, dark] = [luminance(style.color), luminance(style.backgroundColor)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
  });

/** Whether the focused element lies inside the locator's element. */
const focusInside = (box: Locator) => box.evaluate((el) => el.contains(document.activeElement));

describe("accessibility of the window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    try {
      await seedSession(setup, {
        id: "a11y-conversation",
        title: "Budget review",
        messages: [
          { role: "user", content: "How much did we spend on food?" },
          { role: "assistant", content: "About **300** a month:\n\n| item | amount |\n|---|---|\n| food | 300 |\n\n- rent 900\n- food 300" },
        ],
      });
      await seedSession(setup, {
        id: "a11y-sourced",
        title: "Sourced answer",
        messages: [
          { role: "user", content: "How efficient are perovskite cells?" },
          { role: "assistant", content: "Efficiency passed 26% [S1], and stability improved [S2].\n\n## Sources\n- [S1] Perovskite review, https://news.example.org/perovskite\n- [S2] Stability notes" },
        ],
      });
      // An answer longer than the window: the conversation scrolls.
      await seedSession(setup, {
        id: "a11y-long",
        title: "Long answer",
        messages: [
          { role: "user", content: "Tell me everything about the budget." },
          { role: "assistant", content: Array.from({ length: 60 }, (_, i) => `Paragraph ${i + 1} of the long answer.`).join("\n\n") },
        ],
      });
      // Right-to-left answers: Arabic, Hebrew, and an English sentence holding an Arabic word.
      await seedSession(setup, {
        id: "a11y-rtl",
        title: "Right to left",
        messages: [
          { role: "user", content: "مرحبا، كيف الحال؟" },
          { role: "assistant", content: "مرحبا بالعالم، هذا نص عربي مع كلمة English في وسطه.\n\nשלום עולם, זה טקסט בעברית.\n\n- بند أول\n- بند ثان\n\n| عمود | قيمة |\n|---|---|\n| أ | 1 |\n\nThe word مرحبا means hello." },
        ],
      });
      // A saved endpoint shows as "Configured" in the settings.
      const saved = await setup.bridgeCall("save_custom_llm_endpoint", {
        endpoint: { base_url: "http://127.0.0.1:9/v1", chat_model: "c", multimodal_model: "c", embedding_model: "e" },
        customLlmApikey: "sk-a11y",
      });
      expect(saved.ok, saved.error).toBe(true);
    } finally {
      await setup.close();
    }
  });
  afterAll(() => teardown.run());

  async function openConversation(): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core));
    await opened.page.locator(".conversation-list").getByText("Budget review", { exact: true }).click();
    await opened.page.getByText("About").waitFor(wait);
    return opened;
  }

  it.each(["light", "dark"] as const)("has no serious findings in the main views (%s)", async (colorScheme) => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.emulateMedia({ colorScheme });
    // The theme follows the system's scheme; the page draws it as a class on the root.
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(colorScheme === "dark");
    const views: Record<string, Finding[]> = {};

    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await page.getByRole("heading", { level: 2, name: "Try these" }).waitFor(wait);
    views.home = await seriousFindings(page);
    // The composer's chips: a file attached, and the chip that says this chat asks for nothing.
    const chooser = page.waitForEvent("filechooser", wait);
    await page.getByRole("button", { name: "Upload file (documents, images, skill package)" }).click();
    await (await chooser).setFiles([{ name: "field notes.txt", mimeType: "text/plain", buffer: Buffer.from("notes") }]);
    await page.locator(".composer-chips").getByText("field notes.txt").waitFor(wait);
    await page.getByRole("button", { name: "Smart confirm (recommended)", exact: true }).click();
    await page.getByRole("menuitemradio", { name: /^No prompts in this chat/ }).click();
    await page.locator(".no-prompts-chip").waitFor(wait);
    views.composerChips = await seriousFindings(page, "form.composer");

    await page.locator(".conversation-list").getByText("Budget review", { exact: true }).click();
    await page.getByText("About").waitFor(wait);
    views.conversation = await seriousFindings(page);

    await page.locator(".conversation-list").getByText("Sourced answer", { exact: true }).click();
    await page.locator(".source-marker").first().waitFor(wait);
    views.sourcedAnswer = await seriousFindings(page);

    // A conversation taller than the window is a region the keyboard reaches and scrolls.
    await page.locator(".conversation-list").getByText("Long answer", { exact: true }).click();
    await page.getByText("Paragraph 60 of the long answer.").waitFor(wait);
    const viewport = page.getByRole("region", { name: "Conversation" });
    expect(await viewport.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    views.longAnswer = await seriousFindings(page);
    await viewport.focus();
    await page.keyboard.press("Home");
    await expect.poll(() => viewport.evaluate((el) => el.scrollTop), wait).toBe(0);
    await page.keyboard.press("End");
    await expect.poll(() => viewport.evaluate((el) => el.scrollTop), wait).toBeGreaterThan(0);

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).waitFor(wait);
    await page.getByRole("button", { name: /LLM Endpoint\s*Configured/ }).waitFor(wait);
    views.settings = await seriousFindings(page);

    await page.getByRole("button", { name: /^LLM Endpoint/ }).click();
    await page.getByRole("dialog", { name: "LLM Endpoint" }).waitFor(wait);
    views.endpointDialog = await seriousFindings(page);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "LLM Endpoint" }).waitFor({ state: "hidden", ...wait });
    // The settings popover, taller with the account block and the shortcut, would cover the conversation list.
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "hidden", ...wait });

    await page.getByRole("button", { name: "Conversation actions" }).first().click();
    views.conversationMenu = await seriousFindings(page);
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByRole("dialog", { name: "Delete Conversation" }).waitFor(wait);
    views.deleteDialog = await seriousFindings(page);

    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Delete Conversation" }).waitFor({ state: "hidden", ...wait });
    // The memory drawer with an unsaved edit, so that Save Rules is live; scanned once it has slid in.
    await page.locator('.workbench-entry[title^="Memories · "]').click();
    const drawer = page.locator(".drawer-panel");
    await drawer.getByText("Linked").waitFor(wait);
    await drawer.locator("textarea").fill("- Answer in short paragraphs.\n");
    await drawer.getByText("Unsaved changes.").waitFor(wait);
    await page.waitForFunction(() =>
      document.getAnimations().every((animation) => {
        const target = (animation.effect as KeyframeEffect | null)?.target;
        return !(target instanceof Element && target.closest('[data-testid="drawer-layer"]'));
      }),
    );
    views.memoryDrawer = await seriousFindings(page, ".drawer-panel");
    // The scan leaves a text whose background it cannot settle unreported; this label is checked by hand.
    expect(await contrastOf(drawer.getByRole("button", { name: "Save Rules" }))).toBeGreaterThanOrEqual(4.5);

    expect(views).toEqual({
      home: [], composerChips: [], conversation: [], sourcedAnswer: [], longAnswer: [], settings: [], endpointDialog: [], conversationMenu: [], deleteDialog: [], memoryDrawer: [],
    });
    expectNoProblems(opened);
  });

  it("keeps the focus inside a dialog, closes it on Escape and gives the focus back", async () => {
    const opened = await openConversation();
    const { page } = opened;
    await page.getByRole("button", { name: "Settings" }).click();
    const entry = page.getByRole("button", { name: /^LLM Endpoint/ });
    await entry.click();
    const dialog = page.locator(".endpoint-dialog");
    await dialog.waitFor(wait);
    expect(await focusInside(dialog)).toBe(true);

    const stops = new Set<string>();
    for (let i = 0; i < 20; ++i) {
      await page.keyboard.press(i % 5 === 4 ? "Shift+Tab" : "Tab");
      expect(await focusInside(dialog)).toBe(true);
      stops.add(await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80) ?? ""));
    }
    expect(stops.size).toBeGreaterThan(2);

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    // The settings popover it was opened from is still open, with the focus back on its entry.
    expect(await entry.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("dialog", { name: "Settings" }).count()).toBe(0);
    expectNoProblems(opened);
  });

  it.each([
    ["the settings popover", "Escape"],
    ["the settings popover", "outside"],
    ["the permission menu", "Escape"],
    ["the permission menu", "outside"],
    ["the conversation menu", "Escape"],
    ["the delete dialog", "Escape"],
    ["the delete dialog", "outside"],
  ] as const)("closes %s on %s", async (what, how) => {
    const opened = await openConversation();
    const { page } = opened;
    let open: Locator;
    if (what === "the settings popover") {
      await page.getByRole("button", { name: "Settings" }).click();
      open = page.getByRole("dialog", { name: "Settings" });
    } else if (what === "the permission menu") {
      await page.getByRole("button", { name: "Smart confirm (recommended)", exact: true }).click();
      open = page.getByRole("menu");
    } else {
      await page.getByRole("button", { name: "Conversation actions" }).first().click();
      open = page.getByRole("menu");
      if (what === "the delete dialog") {
        await page.getByRole("menuitem", { name: "Delete" }).click();
        open = page.getByRole("dialog", { name: "Delete Conversation" });
      }
    }
    await open.waitFor(wait);
    if (how === "Escape") await page.keyboard.press("Escape");
    else await page.mouse.click(900, 200);
    await expect.poll(() => open.count()).toBe(0);
    // Nothing was changed on the way out.
    await page.getByText("About").waitFor(wait);
    expect(await page.locator(".conversation-list").getByText("Budget review", { exact: true }).count()).toBe(1);
    expectNoProblems(opened);
  });

  it("reaches each message's actions by Tab and Shift+Tab, named in the accessibility tree, and walks them with the arrow keys", async () => {
    const opened = await openConversation();
    const { page } = opened;
    // Named and in the tree before any pointer comes near: one toolbar per message.
    const bars = page.getByRole("toolbar", { name: "Message actions" });
    await expect.poll(() => bars.count(), wait).toBe(2);
    expect(await page.getByRole("button", { name: "Copy message" }).count()).toBe(2);
    expect(await page.getByRole("button", { name: "Edit and resend message" }).count()).toBe(1);
    const focusedAction = () => page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      const message = el?.closest("[data-chat-message-role]")?.getAttribute("data-chat-message-role");
      return el?.closest('[role="toolbar"]') ? `${el.getAttribute("aria-label")} (${message})` : "";
    });

    // Back from the composer: the answer's actions, then the question's, one stop each.
    await page.getByRole("textbox", { name: "Message" }).focus();
    const back: string[] = [];
    for (let i = 0; i < 20 && back.length < 2; i++) {
      await page.keyboard.press("Shift+Tab");
      const action = await focusedAction();
      if (action) back.push(action);
    }
    expect(back).toEqual(["Copy message (assistant)", "Copy message (user)"]);
    // Drawn while the keyboard is inside.
    const bar = bars.first();
    expect(await bar.evaluate((el) => getComputedStyle(el).opacity)).toBe("1");
    await page.keyboard.press("ArrowRight");
    expect(await focusedAction()).toBe("Edit and resend message (user)");
    await page.keyboard.press("ArrowRight");
    expect(await focusedAction()).toBe("Copy message (user)");
    await page.keyboard.press("End");
    // Forward again: the question's bar is left in one step, and the answer's is the next action reached.
    const forward: string[] = [];
    for (let i = 0; i < 20 && forward.length < 1; i++) {
      await page.keyboard.press("Tab");
      const action = await focusedAction();
      if (action) forward.push(action);
    }
    expect(forward).toEqual(["Copy message (assistant)"]);
    // The user's bar remembers its last stop: Shift+Tab lands on Edit, and Enter opens the edit.
    await page.keyboard.press("Shift+Tab");
    await expect.poll(focusedAction, wait).toBe("Edit and resend message (user)");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest(".message-edit") !== null), wait).toBe(true);
    // Closed without sending, the edit gives the focus back to its button.
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".message-edit").count(), wait).toBe(0);
    await expect.poll(focusedAction, wait).toBe("Edit and resend message (user)");
    expectNoProblems(opened);
  });

  it.each(["a click", "Enter", "Space"])("puts the focus in the composer when New Task is pressed by %s", async (how) => {
    const opened = await openConversation();
    const { page } = opened;
    const newTask = page.locator(".conversation-list").getByRole("button", { name: "New Task", exact: true });
    if (how === "a click") await newTask.click();
    else {
      await newTask.focus();
      await page.keyboard.press(how);
    }
    await page.getByRole("heading", { level: 2, name: "Try these" }).waitFor(wait);
    const field = page.getByRole("textbox", { name: "Message" });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement), wait).toBe(true);
    // What is typed next goes to the new task.
    await page.keyboard.type("Plan the week");
    expect(await field.inputValue()).toBe("Plan the week");
    expectNoProblems(opened);
  });

  it("gives the focus back to Feedback when Escape closes its dialog", async () => {
    const opened = await openConversation();
    const { page } = opened;
    const feedback = page.getByRole("button", { name: "Feedback" });
    await feedback.click();
    const dialog = page.getByRole("dialog", { name: "Feedback" });
    await dialog.waitFor(wait);
    expect(await focusInside(dialog)).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count(), wait).toBe(0);
    expect(await feedback.evaluate((el) => el === document.activeElement)).toBe(true);
    expectNoProblems(opened);
  });

  it("reads right-to-left answers and composer text in their own direction", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.locator(".conversation-list").getByText("Right to left", { exact: true }).click();
    const answer = page.locator('[data-chat-message-role="assistant"] .assistant-markdown').first();
    await answer.getByText("The word", { exact: false }).waitFor(wait);
    const direction = (target: Locator) => target.evaluate((el) => getComputedStyle(el).direction);
    const paragraphs = answer.locator("p");
    expect(await Promise.all([0, 1, 2].map((i) => direction(paragraphs.nth(i))))).toEqual(["rtl", "rtl", "ltr"]);
    expect(await direction(answer.locator("li").first())).toBe("rtl");
    expect(await direction(answer.locator("td").first())).toBe("rtl");
    expect(await direction(page.locator(".user-text"))).toBe("rtl");
    // The Arabic sentence ends at its left: its full stop stands left of its first word.
    const ends = await paragraphs.first().evaluate((el) => {
      const text = el.firstChild as Text;
      const at = (start: number) => {
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, start + 1);
        return range.getBoundingClientRect().left;
      };
      return { first: at(0), stop: at(text.length - 1) };
    });
    expect(ends.stop).toBeLessThan(ends.first);
    // The composer follows what is typed into it.
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("مرحبا");
    expect(await direction(field)).toBe("rtl");
    await field.fill("Hello مرحبا");
    expect(await direction(field)).toBe("ltr");
    expectNoProblems(opened);
  });

  it("slides no drawer in when motion is reduced", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.locator('.workbench-entry[title^="Memories · "]').click();
    const panel = page.locator(".drawer-panel");
    await panel.waitFor(wait);
    // From the first frame it is drawn in, the panel stands where it ends, and nothing on the page moves.
    const frames = await page.evaluate(() => new Promise<Array<{ left: number; moving: number }>>((resolve) => {
      const seen: Array<{ left: number; moving: number }> = [];
      const step = () => {
        const el = document.querySelector(".drawer-layer.visible .drawer-panel");
        if (el) seen.push({ left: Math.round(el.getBoundingClientRect().left), moving: document.getAnimations().length });
        if (seen.length >= 5) resolve(seen);
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }));
    expect(new Set(frames.map((frame) => frame.left)).size).toBe(1);
    expect(frames.every((frame) => frame.moving === 0)).toBe(true);
    expect(await panel.evaluate((el) => getComputedStyle(el).transitionDuration)).toBe("0s");
    expectNoProblems(opened);
  });

  it("labels the composer and holds the home screen's chips still when motion is reduced", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await page.getByRole("textbox", { name: "Message" }).waitFor(wait);
    const tracks = page.locator(".suggestion-track");
    await tracks.first().waitFor(wait);
    const animations = await tracks.evaluateAll((list) => list.map((el) => getComputedStyle(el).animationName));
    expect(animations).toEqual(["none", "none"]);
    // Each suggestion shows once.
    expect(await page.locator(".suggestion-chip:visible").count()).toBe(6);
    expectNoProblems(opened);
  });
});

/** Waits until no finite animation runs (a drawer sliding in, a dialog fading in): the scan reads colours as they end. */
const settled = (page: Page) =>
  page.waitForFunction(() =>
    document.getAnimations().every((animation) => animation.playState !== "running" || animation.effect?.getTiming().iterations === Infinity),
  );

describe("accessibility of the drawers and their dialogs", () => {
  const teardown = new Teardown();
  const folder = mkdtempSync(path.join(tmpdir(), "ostrel-e2e-a11y-"));
  const pickerScript = path.join(folder, "picker.jsonl");
  const pageHtml = "<h1>Quarterly report</h1>";
  let core: Core;
  let browser: Browser;
  let llm: LlmDouble;
  let share: ShareServiceDouble;

  beforeAll(async () => {
    const zip = path.join(folder, "field-guide.zip");
    const archive = new JSZip();
    archive.file("SKILL.md", "---\nname: field-guide\ndescription: Names the birds of a site.\n---\n\n# field-guide\n");
    writeFileSync(zip, await archive.generateAsync({ type: "nodebuffer" }));
    // One package per "Install via zip", one run in each colour mode.
    writeFileSync(pickerScript, `${JSON.stringify([zip])}\n${JSON.stringify([zip])}\n`);
    const skills = teardown.add(userSkillsFolder({ "field-notes": "Sorts field notes by site.", "budget-helper": "Sums a month of receipts." }));
    share = teardown.add(await startShareServiceDouble());
    // One skill share in each state the list marks with a chip.
    for (const status of ["active", "canceled", "deleted"] as const) share.seed({ share_code: `a11y-${status}`, share_type: "skill", title: `Notes ${status}`, status });
    llm = teardown.add(await startLlmDouble([
      { tool_calls: [{ id: "call_write", name: "files", arguments: { action: "write", path_ref: "@session/site/report.html", content: pageHtml } }], for_stream: true },
      { tool_calls: [{ id: "call_exists", name: "files", arguments: { action: "exists", path_ref: "@session/site/report.html" } }], for_stream: true },
      { tool_calls: [{ id: "call_missing", name: "files", arguments: { action: "ls", path_ref: "@session/site/missing" } }], for_stream: true },
      { text: "Wrote the report.", for_stream: true },
      { text: "{}", for_stream: false, repeat: 20 },
    ]));
    core = teardown.add(await startCore({ env: { ...skills.env, OSTREL_PICKER_SCRIPT: pickerScript, OSTREL_REGION_US_TESSMAR_DOMAIN: share.baseUrl } }));
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    try {
      await useDoubleAsOwnEndpoint(setup, llm);
      await seedSession(setup, { id: "a11y-files", title: "Files errand", messages: [{ role: "user", content: "Hello" }, { role: "assistant", content: "Hello, how can I help?" }] });
      // Five outputs: the group shows three and its "View all" toggle.
      const workspace = await setup.bridgeCall("get_session_workspace_path", { sessionId: "a11y-files" });
      const outputs = path.join(String(workspace.value), "outputs");
      mkdirSync(outputs, { recursive: true });
      for (let i = 1; i <= 5; i++) writeFileSync(path.join(outputs, `note-${i}.md`), `# Note ${i}\n`);
      const { page } = setup;
      await page.reload();
      await page.locator(".conversation-list").getByText("Files errand", { exact: true }).click();
      await page.getByText("Hello, how can I help?").waitFor(wait);
      await sendMessage(setup, "Write the report page");
      await page.getByText("Wrote the report.").waitFor(wait);
      expect((await setup.bridgeCall("list_session_output_files", { force: true })).ok).toBe(true);
    } finally {
      await setup.close();
    }
  }, 180_000);
  afterAll(async () => {
    await teardown.run();
    rmSync(folder, { recursive: true, force: true });
  });

  it.each(["light", "dark"] as const)("has no serious findings while a command waits for approval (%s)", async (colorScheme) => {
    // Keyed to this run's prompt: an answer the other run left unused never reaches this one.
    const prompt = `Fetch the example page (${colorScheme})`;
    await llm.enqueue([
      { tool_calls: [{ id: `call_fetch_${colorScheme}`, name: "exec", arguments: { action: "run", command: "curl", args: ["-s", "https://example.org/"] } }], for_stream: true, for_body_containing: prompt },
      { text: "Left it.", for_stream: true, for_body_containing: prompt },
    ]);
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.emulateMedia({ colorScheme });
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(colorScheme === "dark");
    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await sendMessage(opened, prompt);
    const card = page.getByRole("region", { name: "Needs your approval" });
    await card.locator(".badge-warning").filter({ hasText: "Network access" }).waitFor(wait);
    // The conversation's "Pending" badge in the list and the step's spinner, named.
    await page.locator(".session-badge").first().waitFor(wait);
    await settled(page);
    const findings = await seriousFindings(page);
    const spinners = await page.locator('.spinner[role="progressbar"]').evaluateAll((list) => list.map((el) => el.getAttribute("aria-label")));
    await card.getByRole("button", { name: "Not now" }).click();
    await card.waitFor({ state: "hidden", ...wait });
    expect({ findings, spinners: spinners.every((label) => !!label) }).toEqual({ findings: [], spinners: true });
    expectNoProblems(opened);
  });

  it.each(["light", "dark"] as const)("has no serious findings in any drawer or dialog (%s)", async (colorScheme) => {
    // As the desktop window shows it: "Install via zip" takes the package from the core's picker.
    const opened = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow: true }));
    const { page } = opened;
    await page.emulateMedia({ colorScheme });
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(colorScheme === "dark");
    const views: Record<string, Finding[]> = {};
    const scan = async (name: string) => {
      await settled(page);
      views[name] = await seriousFindings(page);
    };
    const escape = async (layer: Locator) => {
      await page.keyboard.press("Escape");
      await layer.waitFor({ state: "hidden", ...wait });
    };
    // A dialog with typed text asks before Escape throws it away.
    const discard = async (layer: Locator) => {
      await page.keyboard.press("Escape");
      const ask = layer.getByRole("alertdialog", { name: "Discard your changes?" });
      await ask.waitFor(wait);
      await ask.getByRole("button", { name: "Discard" }).click();
      await layer.waitFor({ state: "hidden", ...wait });
    };
    const drawer = page.locator(".drawer-panel");

    // The conversation with its turn: the answer's file card with its "Share", then the tool panel of each call.
    await page.locator(".conversation-list").getByText("Files errand", { exact: true }).click();
    await page.locator(".file-chip-row").filter({ hasText: "report.html" }).getByRole("button", { name: "Share web page" }).waitFor(wait);
    await scan("turn");
    const folded = page.locator('.tool-activity-header[aria-expanded="false"], .tool-group-row[aria-expanded="false"]');
    for (let round = 0; round < 5 && !(await page.locator('[data-tool-call-id="call_missing"]').isVisible()) && (await folded.count()) > 0; round++) {
      await folded.first().click();
    }
    const panel = page.getByRole("dialog").filter({ has: page.locator(".tool-panel") });
    await page.locator('[data-tool-call-id="call_write"]').click();
    await panel.locator(".tool-panel-followup .output-file-card").waitFor(wait);
    await scan("toolPanelFiles");
    await escape(panel);
    await page.locator('[data-tool-call-id="call_exists"]').click();
    await panel.locator(".value-true, .value-false").first().waitFor(wait);
    await scan("toolPanelValues");
    await escape(panel);
    // A failed call: its step line and its panel.
    await page.locator('[data-tool-call-id="call_missing"]').click();
    await panel.locator(".tool-panel").waitFor(wait);
    await scan("toolPanelFailed");
    await escape(panel);
    await page.locator(".file-chip-row").getByRole("button", { name: "Share web page" }).click();
    const shareDialog = page.getByRole("dialog", { name: "Publish as Web Page" });
    await shareDialog.waitFor(wait);
    await scan("shareDialog");
    await escape(shareDialog);

    // The Skills drawer: the cards in both layouts, a card's menu and every dialog it and the toolbar open.
    await page.locator('.workbench-entry[title^="Skills · "]').click();
    const notes = drawer.locator('[data-skill="field-notes"]');
    await notes.waitFor(wait);
    await scan("skills");
    await drawer.getByRole("button", { name: "List view" }).click();
    await scan("skillsList");
    await drawer.getByRole("button", { name: "Grid view" }).click();
    const menuItem = async (name: string) => {
      await notes.getByRole("button", { name: "Skill actions" }).click();
      const menu = page.getByRole("menu");
      await menu.waitFor(wait);
      await menu.getByRole("menuitem", { name }).click();
    };
    await notes.getByRole("button", { name: "Skill actions" }).click();
    const menu = page.getByRole("menu");
    await menu.waitFor(wait);
    // A popup over the cards, not a part of the card's own layout.
    expect(await menu.evaluate((el) => getComputedStyle(el).position)).toBe("absolute");
    await scan("skillMenu");
    await escape(menu);
    await menuItem("Edit alias");
    const alias = page.getByRole("dialog", { name: "Edit alias" });
    await alias.getByLabel("Alias").fill("@notes");
    await alias.getByRole("alert").waitFor(wait);
    await scan("aliasDialog");
    await discard(alias);
    await menuItem("Export");
    const exportDialog = page.getByRole("dialog", { name: "Export skill" });
    await exportDialog.waitFor(wait);
    await scan("exportDialog");
    await escape(exportDialog);
    await menuItem("Share");
    const skillShare = page.getByRole("dialog", { name: "Share Skill" });
    await skillShare.waitFor(wait);
    await scan("skillShareDialog");
    await escape(skillShare);
    await menuItem("Delete");
    const deleteDialog = page.getByRole("alertdialog", { name: "Delete Skill" });
    await deleteDialog.waitFor(wait);
    await scan("deleteSkillDialog");
    await escape(deleteDialog);
    await drawer.getByRole("button", { name: "Install via link" }).click();
    const linkDialog = page.getByRole("dialog", { name: "Install skill via link" });
    await linkDialog.getByRole("textbox").fill("not a link at all");
    await linkDialog.getByRole("textbox").press("Enter");
    await linkDialog.getByRole("alert").waitFor(wait);
    await scan("linkDialog");
    // The pointer resting on the brand button keeps its own colours.
    const proceed = linkDialog.locator(".confirm-brand");
    await proceed.hover();
    await scan("linkDialogHover");
    expect(await proceed.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(colorScheme === "dark" ? "rgb(255, 255, 255)" : "rgb(7, 100, 233)");
    await discard(linkDialog);
    await drawer.getByRole("button", { name: "Install via zip" }).click();
    const installDialog = page.getByRole("dialog", { name: "Install skill" });
    await installDialog.getByText("field-guide").first().waitFor(wait);
    await scan("installDialog");
    await escape(installDialog);
    await escape(drawer);

    await page.locator('.workbench-entry[title^="MCPs"]').click();
    await expect.poll(() => drawer.getByRole("button", { name: "Refresh" }).isEnabled(), wait).toBe(true);
    await scan("mcpDrawer");
    await escape(drawer);
    await page.locator('.workbench-entry[title^="Automations"]').click();
    await drawer.getByText("No scheduled tasks").waitFor(wait);
    await scan("automationsDrawer");
    await escape(drawer);
    await page.locator(".workbench-entry").filter({ hasText: "Outputs" }).click();
    await drawer.getByRole("button", { name: /^View all/ }).waitFor(wait);
    await scan("outputsDrawer");
    await escape(drawer);

    expect(views).toEqual({
      turn: [], toolPanelFiles: [], toolPanelValues: [], toolPanelFailed: [], shareDialog: [], skills: [], skillsList: [], skillMenu: [], aliasDialog: [],
      exportDialog: [], skillShareDialog: [], deleteSkillDialog: [], linkDialog: [], linkDialogHover: [], installDialog: [], mcpDrawer: [],
      automationsDrawer: [], outputsDrawer: [],
    });
    // The page preview's base address is refused by the page's policy (base-uri 'none'): a known fault of the
    // preview, not of what is scanned here; anything else is a problem.
    const known = (text: string) => text.startsWith("Setting the document's base URI to 'file://");
    const { problems } = opened;
    expect({ ...problems, consoleErrors: problems.consoleErrors.filter((t) => !known(t)), policyViolations: problems.policyViolations.filter((t) => !known(t)) })
      .toEqual({ consoleErrors: [], policyViolations: [], pageErrors: [], failedRequests: [] });
  });

  it.each(["light", "dark"] as const)("has no serious findings in My shares, whatever each share's state (%s)", async (colorScheme) => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await seedSignIn(opened, share.credential);
    await page.reload();
    await page.emulateMedia({ colorScheme });
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(colorScheme === "dark");
    await page.locator('.workbench-entry[title^="Skills · "]').click();
    const drawer = page.locator(".drawer-panel");
    await drawer.getByRole("button", { name: "My shares" }).click();
    for (const status of ["active", "canceled", "deleted"]) await drawer.locator(`.share-status-${status}`).waitFor(wait);
    await settled(page);
    expect(await seriousFindings(page, ".drawer-panel")).toEqual([]);
    expectNoProblems(opened);
  });

  // The drawers' error boxes draw their text on the error tint: the core's listing fails (its answer
  // refused on the page's socket, in the bridge's own frame) and each drawer says so in its box.
  it.each(["light", "dark"] as const)("keeps the contrast of the MCP and memory drawers' error boxes (%s)", async (colorScheme) => {
    const refused = ["sidebar_list_mcp_servers", "sidebar_list_memory_items"];
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await page.routeWebSocket(/\/bridge$/, (socket) => {
      const server = socket.connectToServer();
      socket.onMessage((message) => {
        const frame = typeof message === "string" ? (JSON.parse(message) as { id?: number; cmd?: string }) : {};
        if (frame.cmd && refused.includes(frame.cmd)) socket.send(JSON.stringify({ id: frame.id, ok: false, error: "listing refused" }));
        else server.send(message);
      });
      server.onMessage((message) => socket.send(message));
    });
    // Signed out: a sign-in another test left would be refreshed first, and ask to sign in over the drawer.
    expect((await opened.bridgeCall("clear_interface_credentials")).ok).toBe(true);
    await page.reload();
    await page.emulateMedia({ colorScheme });
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(colorScheme === "dark");
    const drawer = page.locator(".drawer-panel");
    const findings: Record<string, Finding[]> = {};
    for (const [entry, box, said] of [
      ['.workbench-entry[title^="MCPs"]', ".mcp-error", "Failed to load MCP servers."],
      ['.workbench-entry[title^="Memories"]', ".memory-error", "Failed to load memory."],
    ] as const) {
      await page.locator(entry).click();
      await drawer.locator(box).getByText(said, { exact: false }).waitFor(wait);
      await settled(page);
      findings[box] = await seriousFindings(page, `.drawer-panel ${box}`);
      await drawer.getByRole("button", { name: "Close", exact: true }).click();
      await drawer.waitFor({ state: "hidden", timeout: 60_000 });
    }
    expect(findings).toEqual({ ".mcp-error": [], ".memory-error": [] });
  });
});
