// Files dragged onto the window: the shell's drag events for this window show
// the drop overlay and turn the dropped paths into attachments that reach the
// model; an HTML drop of files without paths shows the path error. A pasted
// image is saved by the core into the session and attached.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const WAIT = { timeout: 30_000 };
const placeholder = "Describe what you'd like to discover, or type @ to pick a skill...";
const overlayTitle = "Drop file to analyze";
const overlayHint = "PDF, Excel, Word, Images supported";

describe("files dropped on the window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;

  beforeAll(async () => {
    double = teardown.add(await startLlmDouble());
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  async function open(): Promise<OpenedPage> {
    const opened = teardown.add(await openPage(browser, core));
    await opened.page.getByPlaceholder(placeholder).waitFor(WAIT);
    return opened;
  }

  /** Sends a drag event as the desktop shell does for files dragged onto a window. */
  async function shellDrag(opened: OpenedPage, event: string, label: string, paths: string[]) {
    const sent = await opened.bridgeCall("plugin:event|emit", {
      event: `window://${event}`,
      payload: { label, paths, position: { x: 200, y: 300 } },
    });
    expect(sent.ok, sent.error).toBe(true);
  }

  it("shows the overlay while files hover and sends the dropped file with the message", async () => {
    const folder = path.join(core.home, "Dropped files");
    mkdirSync(folder, { recursive: true });
    const notes = path.join(folder, "field notes.md");
    writeFileSync(notes, "# Penguins\nEmperor penguins breed in winter.\n");
    await double.enqueue({ openai_chat_completions: [{ text: ["Read your notes."], for_stream: true }] });
    const opened = await open();
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    await page.reload();
    await page.getByPlaceholder(placeholder).waitFor(WAIT);

    // Another window's drag leaves this page alone.
    await shellDrag(opened, "drag-enter", "settings", [notes]);
    await shellDrag(opened, "drag-enter", "main", [notes]);
    await page.getByText(overlayTitle, { exact: true }).waitFor(WAIT);
    await page.getByText(overlayHint, { exact: true }).waitFor(WAIT);
    await shellDrag(opened, "drag-leave", "main", [notes]);
    await page.getByText(overlayTitle, { exact: true }).waitFor({ state: "hidden", ...WAIT });

    await shellDrag(opened, "drag-over", "main", [notes]);
    await page.getByText(overlayTitle, { exact: true }).waitFor(WAIT);
    await shellDrag(opened, "drag-drop", "main", [notes]);
    await page.getByText(overlayTitle, { exact: true }).waitFor({ state: "hidden", ...WAIT });
    const chip = page.locator(".composer-chips").getByText("field notes.md");
    await chip.waitFor(WAIT);
    expect(await page.getByRole("button", { name: "Remove selected file", exact: true }).count()).toBe(1);

    await sendMessage(opened, "Summarise my notes");
    await page.getByText("Read your notes.", { exact: true }).waitFor(WAIT);
    // The model was told of the dropped file (the double may report the request
    // a moment after its answer shows).
    const askedAbout = () =>
      double
        .requests()
        .filter((r) => r.path.endsWith("/chat/completions") && JSON.stringify(r.body).includes("Summarise my notes"));
    await expect.poll(() => askedAbout().length, WAIT).toBeGreaterThan(0);
    const asked = askedAbout();
    expect(JSON.stringify(asked[0].body)).toContain("field notes.md");
    await chip.waitFor({ state: "detached", ...WAIT });
    expectNoProblems(opened);
  });

  it("counts dropped files the page gets without a path in the inline error", async () => {
    const opened = await open();
    const { page } = opened;
    const files = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["a"], "a.pdf", { type: "application/pdf" }));
      transfer.items.add(new File(["b"], "b.png", { type: "image/png" }));
      return transfer;
    });
    const field = page.getByPlaceholder(placeholder);
    await field.dispatchEvent("dragenter", { dataTransfer: files });
    await page.getByText(overlayTitle, { exact: true }).waitFor(WAIT);
    await field.dispatchEvent("drop", { dataTransfer: files });
    await page.getByText(overlayTitle, { exact: true }).waitFor({ state: "hidden", ...WAIT });
    await page
      .getByRole("alert")
      .filter({
        hasText: "Unable to resolve absolute path for 2 file(s). Please use desktop picker or drag from Finder/Explorer.",
      })
      .waitFor(WAIT);
    expect(await page.locator(".composer-chips").getByText("a.pdf").count()).toBe(0);
    expectNoProblems(opened);
  });

  it("saves a pasted image into the session through the core and attaches it", async () => {
    const opened = await open();
    const { page } = opened;
    // A 1 x 1 PNG, as a screenshot tool puts one on the clipboard.
    const png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    await page.getByPlaceholder(placeholder).evaluate((field, data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "screenshot.png", { type: "image/png" }));
      field.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, png);

    await page.locator(".composer-chips img").first().waitFor(WAIT);
    const save = opened.pageCalls.find((call) => call.command === "save_pasted_images");
    expect(save?.answer?.ok, JSON.stringify(save)).toBe(true);
    const [saved] = save!.answer!.value as { path: string; mimeType: string }[];
    expect(saved.mimeType).toBe("image/png");
    expect(saved.path.startsWith(path.join(core.home, "Documents", "Ostrel", "sessions"))).toBe(true);
    expect(existsSync(saved.path)).toBe(true);
    expectNoProblems(opened);
  });
});
