// The files a call produced or named, as the tool result panel shows them: the
// card and text of a written page, its opening with the default application in
// the desktop window (a recording opener, nothing launched), a file grown too large to preview, an
// image a read names, and the read-back of a stored result.
import { appendFileSync, chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const pageHtml = "<h1>Quarterly report</h1>\n<p>Revenue grew.</p>";
// A one-pixel PNG.
const chartPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

describe("the files of a call in the tool result panel", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let openerLog: string;
  let opener: string;

  beforeAll(async () => {
    const scratch = path.join(process.env.TMPDIR ?? "/tmp", `ostrel-opener-${process.pid}-${Date.now()}`);
    openerLog = `${scratch}.log`;
    opener = `${scratch}.sh`;
    writeFileSync(opener, '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$OPENER_LOG"\n');
    chmodSync(opener, 0o700);
    core = teardown.add(await startCore({ env: { OSTREL_OPENER_PROGRAM: opener, OPENER_LOG: openerLog } }));
    browser = teardown.add(await launchBrowser());
  });
  afterAll(async () => {
    await teardown.run();
    rmSync(opener, { force: true });
    rmSync(openerLog, { force: true });
  });

  const panel = (page: Page) => page.getByRole("dialog");
  const line = (page: Page, id: string) => page.locator(`[data-tool-call-id="${id}"]`);

  /** Unfolds the step blocks and call groups until the call's line shows. */
  async function openCall(page: Page, id: string) {
    for (let round = 0; round < 3 && !(await line(page, id).isVisible()); round++) {
      for (const folded of await page.locator('.tool-activity-header[aria-expanded="false"], .tool-group-row[aria-expanded="false"]').all()) {
        await folded.click();
      }
    }
    await line(page, id).click();
    await expect.poll(() => panel(page).locator(".tool-panel-title").isVisible(), slow).toBe(true);
  }

  async function closePanel(page: Page) {
    await page.keyboard.press("Escape");
    await expect.poll(() => panel(page).count(), slow).toBe(0);
  }

  it("shows the written page, opens it, and reports it too large once grown", async () => {
    const double = teardown.add(
      await startLlmDouble([
        { tool_calls: [{ id: "call_write", name: "files", arguments: { action: "write", path_ref: "@session/site/report.html", content: pageHtml } }] },
        { text: "Wrote the report." },
      ]),
    );
    // As the desktop window shows it: its files open with the default application.
    const opened = teardown.add(await openPage(browser, core, undefined, { asDesktopWindow: true }));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    const title = "Files errand";
    await seedSession(opened, {
      id: "session-tool-panel-files",
      title,
      messages: [
        { role: "user", content: "Hello" },
        { role: "assistant", content: "Hello, how can I help?" },
      ],
    });
    await page.reload();
    await page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await page.getByText("Hello, how can I help?").waitFor(slow);
    await sendMessage(opened, "Write the report page");
    await expect.poll(() => page.getByText("Wrote the report.").isVisible(), slow).toBe(true);

    await openCall(page, "call_write");
    const dialog = panel(page);
    const card = dialog.locator(".tool-panel-followup .output-file-card");
    await expect.poll(() => card.count(), slow).toBe(1);
    expect(await card.textContent()).toContain("report.html");
    const preview = dialog.getByRole("region", { name: "Created file preview" });
    await expect.poll(() => preview.locator(".tool-preview-text").textContent(), slow).toBe(pageHtml);
    expect(await preview.locator(".tool-preview-ext").textContent()).toBe("HTML");

    await preview.getByRole("button", { name: "Open", exact: true }).click();
    await expect.poll(() => (existsSync(openerLog) ? readFileSync(openerLog, "utf8") : ""), slow).toMatch(/report\.html\n$/);
    const written = readFileSync(openerLog, "utf8").trim().split("\n")[0];
    expect(path.isAbsolute(written)).toBe(true);
    expect(readFileSync(written, "utf8")).toBe(pageHtml);
    await closePanel(page);

    // Grown past the preview limit on disk, the file reads as too large; the panel stays usable.
    appendFileSync(written, Buffer.alloc(5 * 1024 * 1024 + 10, 0x61));
    await openCall(page, "call_write");
    const failure = panel(page).getByRole("region", { name: "Created file preview" }).getByRole("alert");
    await expect.poll(() => failure.textContent(), slow).toMatch(/^Couldn't load file.*File too large for preview \(\d+ bytes > 5242880 bytes\)/);
    expect(await panel(page).getByRole("button", { name: "Raw result JSON" }).isVisible()).toBe(true);
    await closePanel(page);

    expectNoProblems(opened);
  });

  it("shows an image a read names in its gallery, and a read-back of that result as reuse", async () => {
    // The turns' answers serve streamed requests only: the core's one-shot calls
    // between turns (not streamed) find nothing scripted and cannot take them.
    const double = teardown.add(
      await startLlmDouble([
        { tool_calls: [{ id: "call_chart", name: "files", arguments: { action: "cat", path_ref: "@session/chart.png" } }], for_stream: true },
        { text: "Here is the chart.", for_stream: true },
      ]),
    );
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    const sessionId = "session-tool-panel-images";
    const title = "Chart errand";
    await seedSession(opened, {
      id: sessionId,
      title,
      messages: [
        { role: "user", content: "Hello" },
        { role: "assistant", content: "Hello, how can I help?" },
      ],
    });
    const folder = await opened.bridgeCall("get_session_workspace_path", { sessionId });
    expect(folder.ok, folder.error).toBe(true);
    writeFileSync(path.join(folder.value as string, "chart.png"), Buffer.from(chartPng, "base64"));
    await page.reload();
    await page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await page.getByText("Hello, how can I help?").waitFor(slow);
    await sendMessage(opened, "Show me the chart");
    await expect.poll(() => page.getByText("Here is the chart.").isVisible(), slow).toBe(true);

    // The read's result names the image: the panel's gallery shows it as the core read it from disk.
    await openCall(page, "call_chart");
    const gallery = panel(page).getByRole("group", { name: "Image preview" });
    await expect.poll(() => gallery.locator("img").getAttribute("src"), slow).toBe(`data:image/png;base64,${chartPng}`);
    const previews = () => opened.pageCalls.filter((call) => call.command === "read_local_image_preview");
    await expect.poll(() => previews().length > 0 && previews().every((call) => call.answer), slow).toBe(true);
    expect(previews().map((call) => call.answer?.ok)).toEqual(previews().map(() => true));
    expect(await panel(page).getByRole("region", { name: "Created file preview" }).count()).toBe(0);
    await closePanel(page);

    // The model takes the stored result's reference from the receipt it was handed, and reads it back.
    const receipt = double
      .requests()
      .flatMap((request) => ((request.body as { messages?: Array<{ role: string; tool_call_id?: string; content?: string }> }).messages ?? []))
      .find((message) => message.role === "tool" && message.tool_call_id === "call_chart");
    const artifactRef = JSON.parse(receipt?.content ?? "{}").artifact_ref as string;
    expect(artifactRef).toMatch(/call_chart$/);
    await double.enqueue([
      { tool_calls: [{ id: "call_reuse", name: "tool_result_read", arguments: { artifact_ref: artifactRef, json_pointer: "/mime" } }], for_stream: true },
      { text: "It is a PNG.", for_stream: true },
    ]);
    await sendMessage(opened, "Which format was it?");
    await expect.poll(() => page.getByText("It is a PNG.").isVisible(), slow).toBe(true);

    await openCall(page, "call_reuse");
    const header = panel(page).locator(".tool-view-header");
    await expect.poll(() => header.textContent(), slow).toBe(`Reuse Existing ResultResult Source ID: ${artifactRef}`);
    const tiles = await panel(page).locator(".tool-view-tile").allTextContents();
    expect(tiles).toContain("JSON PointerYes");
    expect(await panel(page).getByRole("region", { name: "Returned Payload" }).textContent()).toContain("image/png");
    // A read-back lists no follow-up files of its own.
    expect(await panel(page).locator(".tool-panel-followup").count()).toBe(0);
    await closePanel(page);

    expectNoProblems(opened);
  });
});
