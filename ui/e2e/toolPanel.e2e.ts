// The tool result panel as a person opens it from the step lines of a turn
// that wrote a web page with the files tool and ran a command, while the turn
// is fresh and again from the stored conversation after a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";
import { seriousFindings } from "./support/axe";

const slow = { timeout: 60_000 };
const page_html = "<h1>Quarterly report</h1>";

describe("the tool result panel", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    core = teardown.add(await startCore());
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  const panel = (page: Page) => page.getByRole("dialog");
  const line = (page: Page, id: string) => page.locator(`[data-tool-call-id="${id}"]`);

  /** The two calls sit in folded blocks of one call each, on either side of the written file's chip. */
  async function expandCalls(page: Page) {
    const headers = page.getByRole("button", { name: /\b1 Tool call(?!s)/ });
    await expect.poll(() => headers.count(), slow).toBe(2);
    for (const header of await headers.all()) await header.click();
    await expect.poll(() => line(page, "call_run").isVisible(), slow).toBe(true);
  }

  async function openCall(page: Page, id: string) {
    await line(page, id).click();
    await expect.poll(() => panel(page).locator(".tool-panel-title").isVisible(), slow).toBe(true);
  }

  async function expectWritePanel(page: Page) {
    const dialog = panel(page);
    expect(await dialog.locator(".tool-panel-title").textContent()).toBe("File Operation");
    expect(await dialog.locator(".tool-panel-status").textContent()).toBe("Done");
    expect(await dialog.locator(".tool-panel-command code").textContent()).toBe(
      `files write --path-ref @session/site/report.html --content <${page_html.length} chars>`,
    );
    const facts = await dialog.locator(".tool-panel-fact").allTextContents();
    expect(facts).toContain("Actionwrite");
    // The handle resolved to the session's file, shown by its last segments.
    expect(facts.some((fact) => fact.startsWith("Path.../"))).toBe(true);
  }

  it("opens each call of a turn, closes on Escape and the backdrop, and opens the stored calls after a reload", async () => {
    const double = teardown.add(
      await startLlmDouble([
        {
          tool_calls: [
            { id: "call_write", name: "files", arguments: { action: "write", path_ref: "@session/site/report.html", content: page_html } },
          ],
        },
        {
          tool_calls: [
            {
              id: "call_run",
              name: "exec",
              arguments: {
                action: "run",
                command: "sh",
                args: ["-c", 'printf "hello from the panel\n"; for i in $(seq 1 30); do echo "line $i"; done; echo "a warning" >&2'],
              },
            },
          ],
        },
        { text: "Wrote the report and ran the command." },
      ]),
    );
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, double);
    const title = "Report errand";
    await seedSession(opened, {
      id: "session-tool-panel",
      title,
      messages: [
        { role: "user", content: "Hello" },
        { role: "assistant", content: "Hello, how can I help?" },
      ],
    });
    await page.reload();
    const conversation = page.locator(".conversation-list").getByText(title, { exact: true });
    await conversation.click();
    await page.getByText("Hello, how can I help?").waitFor(slow);
    // The command runs without an approval card in between.
    await page.getByRole("button", { name: "Smart confirm (recommended)", exact: true }).click();
    await page.getByRole("menuitemradio", { name: /^No prompts in this chat/ }).click();

    await sendMessage(opened, "Write the report page, then greet me from the shell");
    await expect.poll(() => page.getByText("Wrote the report and ran the command.").isVisible(), slow).toBe(true);
    await expandCalls(page);

    await openCall(page, "call_write");
    await expectWritePanel(page);
    await page.keyboard.press("Escape");
    await expect.poll(() => panel(page).count(), slow).toBe(0);

    await openCall(page, "call_run");
    const dialog = panel(page);
    expect(await dialog.locator(".tool-panel-title").textContent()).toBe("Command");
    expect(await dialog.locator(".tool-panel-status").textContent()).toBe("Done");
    // The command's output streams come first, as text, whole.
    const output = dialog.getByRole("region", { name: "Output" });
    const streams = output.locator(".tool-panel-stream");
    expect(await streams.locator("h4").allTextContents()).toEqual(["Standard output", "Standard error"]);
    expect(await output.getByRole("group", { name: "Standard output" }).locator("pre").textContent()).toMatch(/^hello from the panel\nline 1\n[\s\S]*line 30\n$/);
    expect(await output.getByRole("group", { name: "Standard error" }).locator("pre").textContent()).toBe("a warning\n");
    expect(await output.evaluate((el) => el.querySelector(".tool-panel-stream") === el.querySelector("h3 + *"))).toBe(true);
    expect(await output.getByRole("group", { name: "Standard output" }).isVisible()).toBe(true);
    const raw = dialog.getByRole("button", { name: "Raw result JSON" });
    expect(await raw.getAttribute("aria-expanded")).toBe("false");
    await raw.click();
    const json = (await dialog.locator(".tool-panel-raw-json").textContent()) ?? "";
    expect(json).toBe(JSON.stringify(JSON.parse(json), null, 2));
    expect(JSON.parse(json)).toMatchObject({ stdout: expect.stringContaining("hello from the panel") });
    // The open panel holds the focus and passes the accessibility scan.
    expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    expect(await seriousFindings(page, ".side-panel")).toEqual([]);
    // A press on the dimmed page beside the panel closes it.
    await page.mouse.click(20, 300);
    await expect.poll(() => panel(page).count(), slow).toBe(0);

    // The other call starts with its raw result closed.
    await openCall(page, "call_write");
    expect(await panel(page).getByRole("button", { name: "Raw result JSON" }).getAttribute("aria-expanded")).toBe("false");
    await panel(page).getByRole("button", { name: "Close" }).click();
    await expect.poll(() => panel(page).count(), slow).toBe(0);

    // After a reload the stored progress opens the same panel.
    await page.reload();
    await conversation.click();
    await page.getByText("Wrote the report and ran the command.").waitFor(slow);
    await expandCalls(page);
    await openCall(page, "call_write");
    await expectWritePanel(page);
    expectNoProblems(opened);
  });
});
