// Files dragged onto the window: the shell's drag events for this window show
// the drop overlay and turn the dropped paths into attachments that reach the
// model. In a browser, which gives no paths, files dropped on the page or
// chosen with the upload button are sent to the core as bytes, saved in the
// session's uploads folder and attached from there. A pasted image is saved
// by the core into the session and attached.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

  /** The files the page sent to the core, as the core saved them. */
  const uploaded = (opened: OpenedPage) =>
    opened.pageCalls
      .filter((call) => call.command === "finish_file_upload" && call.answer?.ok)
      .map((call) => call.answer!.value as { name: string; path: string; size: number });

  it("sends files dropped on the page without a path to the core and attaches them; a refused type says why", async () => {
    const opened = await open();
    const { page } = opened;
    const files = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["%PDF-1.4\n%%EOF\n"], "a.pdf", { type: "application/pdf" }));
      transfer.items.add(new File(["#!/bin/sh\n"], "setup.sh", { type: "text/x-sh" }));
      return transfer;
    });
    const field = page.getByPlaceholder(placeholder);
    await field.dispatchEvent("dragenter", { dataTransfer: files });
    await page.getByText(overlayTitle, { exact: true }).waitFor(WAIT);
    await field.dispatchEvent("drop", { dataTransfer: files });
    await page.getByText(overlayTitle, { exact: true }).waitFor({ state: "hidden", ...WAIT });
    await page.locator(".composer-chips").getByText("a.pdf").waitFor(WAIT);
    await page.getByRole("alert").filter({ hasText: "'setup.sh' is not a file type that can be sent as an attachment (pdf, " }).waitFor(WAIT);
    expect(await page.locator(".composer-chips").getByText("setup.sh").count()).toBe(0);
    const [saved] = uploaded(opened);
    expect(path.basename(saved.path)).toBe("a.pdf");
    expect(saved.path.startsWith(path.join(core.home, "Documents", "Ostrel", "sessions"))).toBe(true);
    expect(saved.path).toContain(`${path.sep}uploads${path.sep}files${path.sep}`);
    expect(readFileSync(saved.path, "utf8")).toBe("%PDF-1.4\n%%EOF\n");
    expect(await page.getByText(/Finder|Explorer|desktop picker/).count()).toBe(0);
    expectNoProblems(opened);
  });

  it("attaches a PDF and an image chosen with the upload button, and the model is told of both", async () => {
    // A PDF over one chunk, so its bytes come in pieces and must be whole on disk.
    const pdf = Buffer.concat([Buffer.from("%PDF-1.4\n%"), Buffer.alloc(2_500_000, 0x41), Buffer.from("\n%%EOF\n")]);
    const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");
    const reply = { openai_chat_completions: [{ text: ["Read both files."], for_stream: true }] };
    await double.enqueue(reply);
    await double.enqueue(reply);
    const opened = await open();
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    await page.reload();
    await page.getByPlaceholder(placeholder).waitFor(WAIT);

    const chooser = page.waitForEvent("filechooser", WAIT);
    await page.getByRole("button", { name: "Upload file (documents, images, skill package)" }).click();
    await (await chooser).setFiles([
      { name: "field report.pdf", mimeType: "application/pdf", buffer: pdf },
      { name: "penguin.png", mimeType: "image/png", buffer: png },
    ]);
    await page.locator(".composer-chips").getByText("field report.pdf").waitFor(WAIT);
    await page.locator(".composer-chips img").first().waitFor(WAIT);
    const saved = uploaded(opened);
    expect(saved.map((file) => file.name)).toEqual(["field report.pdf", "penguin.png"]);
    expect(readFileSync(saved[0].path).equals(pdf)).toBe(true);
    expect(readFileSync(saved[1].path).equals(png)).toBe(true);
    // The core never saw a path from the page: the picker was not asked.
    expect(opened.pageCalls.some((call) => call.command === "pick_chat_files")).toBe(false);

    await sendMessage(opened, "Compare the report with the photo");
    await page.getByText("Read both files.", { exact: true }).waitFor(WAIT);
    const askedAbout = () =>
      double
        .requests()
        .filter((r) => r.path.endsWith("/chat/completions") && JSON.stringify(r.body).includes("Compare the report with the photo"));
    await expect.poll(() => askedAbout().length, WAIT).toBeGreaterThan(0);
    const body = JSON.stringify(askedAbout()[0].body);
    expect(body).toContain("field report.pdf");
    expect(body).toContain("penguin.png");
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
