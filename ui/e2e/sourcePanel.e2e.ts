// The source reference panel as a person opens it from the markers of an
// answer: the stored evidence of a cited web-search result (from a scripted
// MCP search server), its link opened in a tab of the browser and never by the
// core's opener (a recording one, nothing launched), an intermediate record of a stored conversation that
// moves on to its citable source by itself, a file target left to the core and
// a source known nowhere.
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import type { OpenedPage } from "./support/browser";
import { expectNoProblems, launchBrowser, openPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { installSearchServer, startMcpSearchDouble, type McpSearchDouble } from "./support/mcpSearchDouble";
import { seedSession, useDoubleAsOwnEndpoint, type SeededMessage } from "./support/seed";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const articleUrl = "https://news.example.org/perovskite";

describe("the source reference panel", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let search: McpSearchDouble;
  let openerLog: string;
  let opener: string;

  beforeAll(async () => {
    const scratch = path.join(process.env.TMPDIR ?? "/tmp", `ostrel-source-opener-${process.pid}-${Date.now()}`);
    openerLog = `${scratch}.log`;
    opener = `${scratch}.sh`;
    writeFileSync(opener, '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$OPENER_LOG"\n');
    chmodSync(opener, 0o700);
    search = teardown.add(
      await startMcpSearchDouble("perovskite", [{ title: "Perovskite review", url: articleUrl, snippet: "Efficiency passed 26%." }]),
    );
    core = teardown.add(
      await startCore({
        env: { OSTREL_OPENER_PROGRAM: opener, OPENER_LOG: openerLog },
        prepareHome: (home) => installSearchServer(home, search.url),
      }),
    );
    browser = teardown.add(await launchBrowser());
  });
  afterAll(async () => {
    await teardown.run();
    rmSync(opener, { force: true });
    rmSync(openerLog, { force: true });
  });

  const dialog = (opened: OpenedPage) => opened.page.getByRole("dialog");
  const opened = () => (existsSync(openerLog) ? readFileSync(openerLog, "utf8") : "");
  const detailCalls = (page: OpenedPage) => page.pageCalls.filter((call) => call.command === "get_source_reference_detail");

  async function openConversation(page: OpenedPage, id: string, title: string, messages: SeededMessage[]) {
    await seedSession(page, { id, title, messages });
    await page.page.reload();
    await page.page.locator(".conversation-list").getByText(title, { exact: true }).click();
  }

  it("shows the stored evidence of a cited search result, opens its link, and gives way to a tool line", async () => {
    const double = teardown.add(
      await startLlmDouble([
        { tool_calls: [{ id: "call_search", name: "mcp_web__web_search", arguments: { query: "perovskite" } }] },
        { text: "Efficiency passed 26% [S1]." },
      ]),
    );
    const page = teardown.add(await openPage(browser, core));
    await useDoubleAsOwnEndpoint(page, double);
    await openConversation(page, "session-sources", "Perovskite errand", [
      { role: "user", content: "Hello" },
      { role: "assistant", content: "Hello, how can I help?" },
    ]);
    await page.page.getByText("Hello, how can I help?").waitFor(slow);
    await sendMessage(page, "Find perovskite work");
    await expect.poll(() => page.page.getByText("Efficiency passed 26%").first().isVisible(), slow).toBe(true);
    expect(search.methods()).toContain("tools/call");

    // The step line is unfolded first: the open panel's backdrop covers the conversation.
    for (const folded of await page.page.locator('.tool-activity-header[aria-expanded="false"], .tool-group-row[aria-expanded="false"]').all()) {
      await folded.click();
    }
    const toolLine = page.page.locator('[data-tool-call-id="call_search"]');
    await expect.poll(() => toolLine.count(), slow).toBe(1);
    // The finished search is named for what it did, beside its done mark.
    expect(await toolLine.locator(".tool-step-headline").textContent()).toBe("Web Search");
    expect(await toolLine.locator(".status-completed").count()).toBe(1);

    await page.page.locator(".source-marker").first().click();
    await expect.poll(() => dialog(page).locator("h2").textContent(), slow).toBe("Source S1");
    await expect.poll(() => detailCalls(page)[0]?.answer !== undefined, slow).toBe(true);
    const [call] = detailCalls(page);
    const args = call.args as Record<string, unknown>;
    expect(args).toMatchObject({ sessionId: "session-sources", sourceId: "S1" });
    expect(typeof args.requestId === "string" && args.requestId !== "").toBe(true);
    expect(String(args.contextText)).toContain("Efficiency passed 26% [S1]");
    const detail = call.answer?.value as { claim: string; request_id: string };
    expect(detail.request_id).toBe(args.requestId);
    await expect.poll(() => dialog(page).textContent(), slow).toContain(detail.claim);
    expect(await dialog(page).textContent()).toContain("Source link");
    // The marker was clicked: the hint to click one is gone.
    expect(await dialog(page).getByText("Click an inline [Sxx] marker", { exact: false }).count()).toBe(0);

    // In a browser the link opens in a tab of that browser (answered here), not by the core's opener.
    const openerBefore = opened();
    await page.page.context().route(articleUrl, (route) => route.fulfill({ contentType: "text/html", body: "<h1>Perovskite</h1>" }));
    const tab = page.page.waitForEvent("popup");
    await dialog(page).getByRole("button", { name: "Open source" }).click();
    const article = await tab;
    await expect.poll(() => article.url(), slow).toBe(articleUrl);
    await article.close();
    expect(opened()).toBe(openerBefore);

    // Choosing a tool line closes the source panel for the tool's.
    await toolLine.dispatchEvent("click");
    await expect.poll(() => dialog(page).locator(".tool-panel-status").count(), slow).toBe(1);
    expect(await dialog(page).getByText("Evidence details").count()).toBe(0);
    expectNoProblems(page);
  });

  it("moves from an intermediate record to its citable source and leaves a file target to the core", async () => {
    const page = teardown.add(await openPage(browser, core));
    const answer = "The trace [S1] led to the notes [S2]. See also [the survey](#source-S9).\n\n## Sources\n- [S1] Tool trace of the search\n- [S2] Local notes, notes/missing.md\n";
    const sessionId = "session-intermediate";
    await seedSession(page, { id: sessionId, title: "Traced errand", messages: [{ role: "user", content: "Trace it" }] });
    const folder = await page.bridgeCall("get_session_workspace_path", { sessionId });
    expect(folder.ok).toBe(true);
    const index = path.join(String(folder.value), "source_index", "req-fixture");
    mkdirSync(index, { recursive: true });
    const card = (fields: Record<string, unknown>, step: number) =>
      JSON.stringify({ card: { retrieved_at: "2026-12-01T10:00:00+00:00", confidence: 0.8, ...fields }, step });
    writeFileSync(
      path.join(index, "evidence_cards.jsonl"),
      [
        card({ id: "S1", claim: "Full output of the search", source_type: "artifact", source_id: "artifact:tr_req-fixture_1_call", source_title: "Search output", url_or_path: "", locator: "full_output" }, 1),
        card({ id: "S2", claim: "The notes say efficiency passed 26%.", source_type: "internal_doc", source_id: "file:notes", source_title: "Local notes", url_or_path: "notes/missing.md", locator: "line 3" }, 1),
      ].join("\n") + "\n",
    );
    await openConversation(page, sessionId, "Traced errand", [
      { role: "user", content: "Trace it" },
      { role: "assistant", content: answer, requestId: "req-fixture" },
    ]);
    await page.page.getByText("led to the notes").waitFor(slow);

    await page.page.locator(".source-marker").first().click();
    await expect.poll(() => dialog(page).locator("h2").textContent(), slow).toBe("Source S2");
    await expect.poll(() => detailCalls(page).map((call) => (call.args as { sourceId: string }).sourceId), slow).toEqual(["S1", "S2"]);
    await expect.poll(() => dialog(page).getByRole("status").textContent(), slow).toBe("Redirected to citable source S2 from S1.");
    await expect.poll(() => dialog(page).textContent(), slow).toContain("Local notes");
    expect(await dialog(page).textContent()).toContain("Source file");
    await dialog(page).getByRole("button", { name: "Advanced details" }).click();
    const confidence = dialog(page).locator(".source-panel-advanced .value-row").filter({ hasText: "Confidence" });
    expect(await confidence.locator("dd").textContent()).toBe("80 %");

    // The page runs in a browser: the file is asked for as a preview tab, and the core's refusal shows on the page.
    const before = opened();
    await dialog(page).getByRole("button", { name: "Open source" }).click();
    await page.page.locator(".file-open-notice").getByText("File not found", { exact: false }).waitFor(slow);
    const openCall = page.pageCalls.find((call) => call.command === "open_document_preview");
    expect(openCall?.args).toEqual({ path: "notes/missing.md", sessionId, inBrowser: true });
    expect(page.pageCalls.some((call) => call.command === "open_file_in_default_app")).toBe(false);
    expect(opened()).toBe(before);
    await page.page.locator(".file-open-notice").getByRole("button", { name: "Dismiss" }).click();

    // A source neither the core nor the answer knows.
    await page.page.keyboard.press("Escape");
    await expect.poll(() => dialog(page).count(), slow).toBe(0);
    await page.page.locator(".source-marker", { hasText: "the survey" }).click();
    await expect.poll(() => dialog(page).locator("h2").textContent(), slow).toBe("Source S9");
    await expect.poll(() => dialog(page).textContent(), slow).toContain("No matching source entry found");
    expect(await dialog(page).textContent()).toContain("This answer does not include a `S9` entry in the `Sources` list.");
    expect(page.problems.pageErrors).toEqual([]);
    expect(page.problems.failedRequests).toEqual([]);
  });
});
