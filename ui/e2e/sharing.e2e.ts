// Sharing a page the chat produced, against the real core and a loopback
// file-share service: the share button of the answer's file card, the dialog's
// request on the wire, the result with its copied details, QR code and visit
// (a tab of the browser; in the desktop window the core's opener, a recording
// one that launches nothing), the events at the tracking service,
// a page too large to share, the tool result panel's own share buttons, and no
// share button at all while the region has no file-share service.
import { appendFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import jsQR from "jsqr";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { seedSession, seedSignIn as signIn, useDoubleAsOwnEndpoint } from "./support/seed";
import { startShareServiceDouble, type ShareServiceDouble } from "./support/shareServiceDouble";
import { recordingOpener, type RecordingOpener } from "./support/opener";
import { Teardown } from "./support/teardown";
import { startTrackingDouble, type TrackingDouble } from "./support/trackingDouble";

const slow = { timeout: 60_000 };
const pageHtml = "<h1>Quarterly report</h1>\n<p>Revenue grew.</p>";
const shareButton = (scope: Page | ReturnType<Page["locator"]>) => scope.getByRole("button", { name: "Share web page", exact: true });

/** The QR code the page shows, drawn onto a canvas in the page and read in Node. */
async function readQrCode(page: Page): Promise<string | null> {
  const image = await page.evaluate(async () => {
    const svg = document.querySelector(".share-qr-square svg")!;
    const size = 328;
    const img = new Image();
    img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    const context = canvas.getContext("2d")!;
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, size, size);
    context.drawImage(img, 0, 0, size, size);
    return { size, data: Array.from(context.getImageData(0, 0, size, size).data) };
  });
  return jsQR(Uint8ClampedArray.from(image.data), image.size, image.size)?.data ?? null;
}

describe("sharing a produced web page", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let share: ShareServiceDouble;
  let tracking: TrackingDouble;
  let opener: RecordingOpener;

  beforeAll(async () => {
    opener = teardown.add(recordingOpener());
    share = teardown.add(await startShareServiceDouble());
    tracking = teardown.add(await startTrackingDouble());
    core = teardown.add(await startCore({
      env: {
        OSTREL_REGION_US_TESSMAR_DOMAIN: share.baseUrl,
        OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN: tracking.baseUrl,
        ...opener.env,
      },
    }));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  const events = (name: string) => tracking.events().filter((event) => event.sourceType === name).map((event) => event.detail);
  const generates = () => share.requests().filter((request) => request.path.endsWith("/generate"));

  async function conversationWithReport(sessionId: string, file: string) {
    const double = teardown.add(
      await startLlmDouble([
        // The turn's own answers; the title request (no stream) never takes one.
        { tool_calls: [{ id: `call_${sessionId}`, name: "files", arguments: { action: "write", path_ref: `@session/${file}`, content: pageHtml } }], for_stream: true },
        { text: "Wrote the report.", for_stream: true },
        { text: "Report", for_stream: false, repeat: 5 },
      ]),
    );
    const opened = teardown.add(await openPage(browser, core));
    await opened.page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: `http://127.0.0.1:${core.port}` });
    await useDoubleAsOwnEndpoint(opened, double);
    await signIn(opened, share.credential);
    await seedSession(opened, {
      id: sessionId,
      title: `Share ${sessionId}`,
      messages: [{ role: "user", content: "Hello" }, { role: "assistant", content: "Hello, how can I help?" }],
    });
    const { page } = opened;
    await page.reload();
    await page.locator(".conversation-list").getByText(`Share ${sessionId}`, { exact: true }).click();
    await page.getByText("Hello, how can I help?").waitFor(slow);
    await sendMessage(opened, "Write the report page");
    try {
      await expect.poll(() => page.getByText("Wrote the report.").isVisible(), slow).toBe(true);
    } catch (error) {
      console.log(await page.locator(".chat-body").innerText(), share.requests().map((r) => `${r.method} ${r.path}`), core.output().stderr.slice(-3000));
      throw error;
    }
    return opened;
  }

  /** A conversation whose answer names report.html in its session folder. */
  async function conversationWithCard(sessionId: string, asDesktopWindow = false) {
    const opened = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow }));
    await opened.page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: `http://127.0.0.1:${core.port}` });
    await signIn(opened, share.credential);
    const messages = [{ role: "user" as const, content: "Write the report page" }, { role: "assistant" as const, content: "Wrote the report." }];
    await seedSession(opened, { id: sessionId, title: `Share ${sessionId}`, messages });
    const folder = await opened.bridgeCall("get_session_workspace_path", { sessionId });
    const file = path.join(folder.value as string, "report.html");
    writeFileSync(file, pageHtml);
    messages[1] = { ...messages[1], artifacts: [{ artifactKey: `file:${file}`, kind: "file", pathOrUrl: file, label: "Quarterly report", origin: "output_path", previewable: true }] } as never;
    await seedSession(opened, { id: sessionId, title: `Share ${sessionId}`, messages });
    await opened.page.reload();
    await opened.page.locator(".conversation-list").getByText(`Share ${sessionId}`, { exact: true }).click();
    await opened.page.getByText("Wrote the report.").waitFor(slow);
    return { opened, file };
  }

  it("shares the answer's page with an expiry and a passcode, then copies, shows the QR code and visits it", async () => {
    const { opened, file } = await conversationWithCard("session-share-card");
    const { page } = opened;
    const card = page.locator(".chat-message .output-file-card").filter({ hasText: "report.html" });
    await expect.poll(() => shareButton(card).count(), slow).toBe(1);
    await shareButton(card).click();
    const dialog = page.getByRole("dialog", { name: "Publish as Web Page" });
    await dialog.waitFor(slow);
    await expect.poll(() => dialog.getByLabel("Title").inputValue(), slow).toBe("report");
    await dialog.getByLabel("3 months").check();
    await dialog.getByLabel("Custom passcode").fill("Abc123");
    await dialog.getByRole("button", { name: "Generate link" }).click();

    const done = page.getByRole("dialog", { name: "Published as Web Page" });
    await done.waitFor(slow);
    const [request] = generates();
    const fields = Object.fromEntries(request!.fields!);
    expect(fields).toMatchObject({ title: "report", sharer_name: "Ada", generate_passcode: "true", expires_days: "90", passcode: "Abc123" });
    expect(fields.file).toMatchObject({ filename: "report.html", type: "text/html", text: pageHtml });
    expect(request!.headers.authorization).toBe(`Bearer ${share.credential}`);
    const stored = share.shares().at(-1)!;
    const link = stored.share_link!;
    expect(await done.locator(".share-result-link").textContent()).toBe(link);
    expect(await done.locator(".share-result-passcode").textContent()).toBe("Abc123");
    const validity = await done.locator(".share-result-validity").textContent();
    expect(validity).toMatch(/^\d{2}\/\d{2}\/\d{4}$/);

    await done.getByRole("button", { name: "Copy share details" }).click();
    await expect.poll(() => page.locator(".share-notice").textContent(), slow).toBe("Share details copied");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      `Share details: Ada shared a web page "report" with you.\nShare link: ${link}\nPasscode: Abc123\nValidity: ${validity}`,
    );

    await done.getByRole("button", { name: "View QR code" }).click();
    await page.locator(".share-qr-square svg").waitFor(slow);
    expect(await readQrCode(page)).toBe(link);
    await page.getByRole("dialog", { name: "QR code" }).getByRole("button", { name: "Close" }).click();

    // A page in a browser visits in a tab of its own browser (answered here, as the service serves no
    // shared pages); the core's opener is the desktop window's.
    await page.context().route(link, (route) => route.fulfill({ contentType: "text/html", body: pageHtml }));
    const tab = page.waitForEvent("popup");
    await done.getByRole("button", { name: "Visit now" }).click();
    const visited = await tab;
    await expect.poll(() => visited.url(), slow).toBe(link);
    await visited.close();

    await expect.poll(() => events("share.opened").length, slow).toBe(1);
    expect(events("share.generated")).toEqual([expect.objectContaining({
      share_type: "html", status: "completed", source_surface: "chat_message", expires_days: 90, passcode_required: true, session_id: "session-share-card",
    })]);
    for (const name of ["share.copied", "share.qr_viewed", "share.opened"]) {
      expect(events(name), name).toEqual([expect.objectContaining({ share_type: "html", status: "completed", source_surface: "chat_message" })]);
    }
    await done.getByRole("button", { name: "Close" }).click();

    // "Never expires" and "No passcode": no expiry and no passcode on the wire, expires_days null in the event.
    await shareButton(card).click();
    await dialog.waitFor(slow);
    await dialog.getByLabel("No passcode").check();
    expect(await dialog.getByLabel("Custom passcode").count()).toBe(0);
    await dialog.getByRole("button", { name: "Generate link" }).click();
    await done.waitFor(slow);
    const second = Object.fromEntries(generates()[1]!.fields!);
    expect(second.generate_passcode).toBe("false");
    expect(second).not.toHaveProperty("expires_days");
    expect(second).not.toHaveProperty("passcode");
    expect(await done.locator(".share-result-passcode").textContent()).toBe("No password");
    expect(await done.locator(".share-result-validity").textContent()).toBe("Valid indefinitely");
    await expect.poll(() => events("share.generated").length, slow).toBe(2);
    expect(events("share.generated")[1]).toMatchObject({ expires_days: null, passcode_required: false });
    await done.getByRole("button", { name: "Close" }).click();

    // Grown past 50 MiB on disk, the page is refused by the core and nothing reaches the service.
    appendFileSync(file, Buffer.alloc(50 * 1024 * 1024 + 1, 0x61));
    const before = generates().length;
    await shareButton(card).click();
    await dialog.waitFor(slow);
    await dialog.getByLabel("Title").fill("Big report");
    await dialog.getByRole("button", { name: "Generate link" }).click();
    await expect.poll(() => dialog.locator(".share-error").textContent(), slow).toBe("HTML files over 50 MB cannot be shared");
    expect(await dialog.getByLabel("Title").inputValue()).toBe("Big report");
    expect(generates().length).toBe(before);
    expect(opener.opened()).toEqual([]);
  });

  it("visits a shared page with the core's opener in the desktop window", async () => {
    const before = opener.opened().length;
    const { opened } = await conversationWithCard("session-share-window", true);
    const { page } = opened;
    await shareButton(page.locator(".chat-message .output-file-card").filter({ hasText: "report.html" })).click();
    const dialog = page.getByRole("dialog", { name: "Publish as Web Page" });
    await expect.poll(() => dialog.getByLabel("Title").inputValue(), slow).toBe("report");
    await dialog.getByLabel("No passcode").check();
    await dialog.getByRole("button", { name: "Generate link" }).click();
    const done = page.getByRole("dialog", { name: "Published as Web Page" });
    await done.getByRole("button", { name: "Visit now" }).click();
    const link = share.shares().at(-1)!.share_link!;
    await expect.poll(() => opener.opened().slice(before), slow).toEqual([link]);
    await expect.poll(() => events("share.opened").filter((event) => event.session_id === "session-share-window"), slow)
      .toEqual([expect.objectContaining({ status: "completed" })]);
  });

  it("offers sharing from the file card of an answer the turn produced", async () => {
    const opened = await conversationWithReport("session-share-answer", "report.html");
    const { page } = opened;
    const card = page.locator(".file-chip-row").filter({ hasText: "report.html" });
    await card.getByText("HTML", { exact: true }).waitFor(slow);
    await shareButton(card).click();
    const dialog = page.getByRole("dialog", { name: "Publish as Web Page" });
    // The title is filled once the dialog has read the file.
    await expect.poll(() => dialog.getByLabel("Title").inputValue(), slow).toBe("report");
    await dialog.getByLabel("No passcode").check();
    await dialog.getByRole("button", { name: "Generate link" }).click();
    await page.getByRole("dialog", { name: "Published as Web Page" }).waitFor(slow);
    const fields = Object.fromEntries(generates().at(-1)!.fields!);
    expect(fields.file).toMatchObject({ filename: "report.html", type: "text/html", text: pageHtml });
    await expect.poll(() => events("share.generated").filter((event) => event.session_id === "session-share-answer"), slow)
      .toEqual([expect.objectContaining({ share_type: "html", status: "completed", source_surface: "chat_message" })]);
  });

  it("offers sharing in the tool result panel from its file card and its preview", async () => {
    const opened = await conversationWithReport("session-share-panel", "site/page.html");
    const { page } = opened;
    for (let round = 0; round < 3 && !(await page.locator('[data-tool-call-id="call_session-share-panel"]').isVisible()); round++) {
      for (const folded of await page.locator('.tool-activity-header[aria-expanded="false"], .tool-group-row[aria-expanded="false"]').all()) await folded.click();
    }
    await page.locator('[data-tool-call-id="call_session-share-panel"]').click();
    const panel = page.locator(".side-panel");
    await shareButton(panel.locator(".tool-panel-followup")).click();
    const dialog = page.getByRole("dialog", { name: "Publish as Web Page" });
    await dialog.getByRole("button", { name: "Generate link" }).click();
    await page.getByRole("dialog", { name: "Published as Web Page" }).getByRole("button", { name: "Close" }).click();
    await shareButton(panel.getByRole("region", { name: "Created file preview" })).click();
    await dialog.getByLabel("No passcode").check();
    await dialog.getByRole("button", { name: "Generate link" }).click();
    await page.getByRole("dialog", { name: "Published as Web Page" }).waitFor(slow);
    await expect.poll(() => events("share.generated").filter((event) => event.session_id === "session-share-panel").map((event) => event.source_surface), slow)
      .toEqual(["tool_result", "tool_result_preview"]);
  });

});

describe("without a file-share service", () => {
  const teardown = new Teardown();
  afterAll(() => teardown.run());

  it("shows no share button and sends nothing", async () => {
    const share = teardown.add(await startShareServiceDouble());
    const core = teardown.add(await startCore());
    const browser = teardown.add(await launchBrowser());
    const opened = teardown.add(await openPage(browser, core));
    await signIn(opened, share.credential);
    const sessionId = "session-no-share";
    const folder = await opened.bridgeCall("get_session_workspace_path", { sessionId });
    const file = path.join(folder.value as string, "report.html");
    writeFileSync(file, pageHtml);
    await seedSession(opened, {
      id: sessionId,
      title: "No share",
      messages: [
        { role: "user", content: "Write the report page" },
        { role: "assistant", content: "Wrote the report.", artifacts: [{ artifactKey: `file:${file}`, kind: "file", pathOrUrl: file, label: "Quarterly report", origin: "output_path", previewable: true }] },
      ],
    });
    const { page } = opened;
    await page.reload();
    await page.locator(".conversation-list").getByText("No share", { exact: true }).click();
    await page.locator(".chat-message .output-file-card").filter({ hasText: "report.html" }).waitFor(slow);
    expect(await shareButton(page).count()).toBe(0);
    expect(share.requests()).toEqual([]);
  });
});
