// A full disk under the conversations: the session folders sit on a small
// file system the test fills. The answer still shows, the page says above the
// composer that the conversation could not be saved and why, asks before the
// page closes, and once there is room saves it again by itself; a restart of
// the core then lists and shows it.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, sendMessage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { useDoubleAsOwnEndpoint } from "./support/seed";
import { mountSmallFileSystem, smallFileSystemUnavailable, type SmallFileSystem } from "./support/smallFileSystem";
import { Teardown } from "./support/teardown";

const WAIT = { timeout: 30_000 };
const unavailable = smallFileSystemUnavailable();
if (unavailable) console.log(`fullDisk.e2e: skipped, ${unavailable}`);

const notSaved = /This conversation could not be saved: .*No space left on device/;

describe.skipIf(unavailable !== null)("a full disk under the conversations", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;
  let disk: SmallFileSystem | null = null;

  beforeAll(async () => {
    double = teardown.add(
      await startLlmDouble([
        {
          json: { choices: [{ index: 0, message: { role: "assistant", content: "Lisbon trip" }, finish_reason: "stop" }] },
          for_stream: false,
          for_body_containing: "You generate ultra-concise chat session titles",
        },
        { text: "{}", for_stream: false, repeat: 40 },
      ]),
    );
    try {
      core = teardown.add(
        await startCore({
          prepareHome: (home) => void (disk = mountSmallFileSystem(`${home}/Documents/Ostrel/sessions`)),
        }),
      );
    } finally {
      // Unmounted before the core's home goes (also when the core did not start).
      if (disk) teardown.add(disk);
    }
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  async function open(): Promise<OpenedPage> {
    return teardown.add(await openPage(browser, core));
  }
  const banner = (page: Page) => page.locator(".chat-save-problem");

  // The transcripts (chat.md) of every session folder, joined.
  function transcripts(): string {
    const sessions = path.join(core.home, "Documents", "Ostrel", "sessions");
    return readdirSync(sessions)
      .map((folder) => path.join(sessions, folder, "chat.md"))
      .filter((file) => existsSync(file))
      .map((file) => readFileSync(file, "utf8"))
      .join("\n");
  }

  async function storedAnswers(opened: OpenedPage): Promise<string[]> {
    const listed = await opened.bridgeCall("list_chat_sessions");
    const texts: string[] = [];
    for (const { id } of (listed.value ?? []) as Array<{ id: string }>) {
      const stored = await opened.bridgeCall("get_chat_session", { sessionId: id });
      for (const message of (stored.value as { messages?: Array<{ role: string; content: string }> })?.messages ?? [])
        if (message.role === "assistant") texts.push(message.content);
    }
    return texts;
  }

  it("keeps and shows what it could not save, asks before closing, and saves it once there is room", async () => {
    await double.enqueue([
      { text: "Pack light.", for_stream: true },
      { text: "Take the morning train.", for_stream: true },
    ]);
    const opened = await open();
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    await page.reload();
    await sendMessage(opened, "Plan a trip to Lisbon");
    await page.getByText("Pack light.").waitFor(WAIT);
    await expect.poll(() => storedAnswers(opened)).toEqual(["Pack light."]);

    disk!.fill();
    await sendMessage(opened, "And then Porto?");
    await page.getByText("Take the morning train.").waitFor(WAIT);
    await expect.poll(() => banner(page).textContent()).toMatch(notSaved);
    expect(await banner(page).getAttribute("role")).toBe("alert");
    // The answer the user saw stays on the page; the core still holds the first turn only.
    expect(await storedAnswers(opened)).toEqual(["Pack light."]);

    // Closing now would lose it: the page asks first (and stays open when told no).
    const asked: string[] = [];
    page.once("dialog", (dialog) => {
      asked.push(dialog.type());
      void dialog.dismiss();
    });
    await page.close({ runBeforeUnload: true });
    await expect.poll(() => asked).toEqual(["beforeunload"]);
    expect(page.isClosed()).toBe(false);

    // Room again: the page's next try writes it, and the note goes.
    disk!.makeRoom();
    // The tries wait longer each time (up to a minute) while the disk stays full.
    await expect.poll(() => storedAnswers(opened), { timeout: 120_000 }).toEqual(["Pack light.", "Take the morning train."]);
    await expect.poll(() => banner(page).count()).toBe(0);
    // The transcript is written with it: both turns, the second answer too.
    await expect.poll(transcripts, WAIT).toContain("Take the morning train.");
    const transcript = transcripts();
    for (const text of ["Plan a trip to Lisbon", "Pack light.", "And then Porto?"]) expect(transcript).toContain(text);
    // The failures the page logged are those of the saves the disk refused, nothing else (the
    // title of the first turn is saved once it is made, which on a busy machine is after the fill).
    const unexpected = opened.problems.consoleErrors.filter(
      (line) =>
        !/Failed to (persist session|sync chat history)/.test(line) &&
        !/Failed to generate model session title: .*No space left on device/.test(line),
    );
    expect(unexpected).toEqual([]);

    await core.restart();
    const reopened = await open();
    await reopened.page.getByText("Take the morning train.").waitFor(WAIT);
    await reopened.page.getByText("Pack light.").waitFor(WAIT);
    expect(await banner(reopened.page).count()).toBe(0);
  });
});
