// Charts, diagrams, molecules and alignments in answers, as a person meets them
// in the chat window: drawn from the model's fences under the page's content
// security policy, switched to their raw text and back, enlarged, drawn in the
// dark theme, falling back to their source with the reason when they cannot be
// drawn (the Mermaid failure reaching the core's log), and drawn only once a
// streamed block has stopped growing. Text shaped like markup (a tool call the
// model wrote as text, unknown tags, chat template markers, tags that would run)
// is drawn and kept as written, none of it as live markup.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const fence = (info: string, code: string) => "```" + info + "\n" + code + "\n```";

const CHART = JSON.stringify({
  title: { text: "Rainfall" },
  tooltip: { trigger: "item", formatter: "{b}<img src=x onerror=\"window.__tooltipRan=1\">" },
  xAxis: { type: "category", data: ["Mon", "Tue", "Wed"] },
  yAxis: { type: "value" },
  series: [{ type: "bar", data: [120, 200, 150] }],
});
const DIAGRAM = "graph TD\n  Start --> Check{Ready?}\n  Check -->|yes| Ship\n  Check -->|no| Fix";
const MOLECULE = "CC(=O)Oc1ccccc1C(=O)O";
const ALIGNMENT = ">sp|P69905|HBA_HUMAN\nMVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHF\n>sp|P01942|HBA_MOUSE\nMVLSGEDKSNIKAAWGKIGGHGAEYGAEALERMFASFPTTKTYFPHF";
const FOUR_BLOCKS = [
  "Here is the weekly rainfall:",
  fence("echarts", CHART),
  "The release flow:",
  fence("mermaid", DIAGRAM),
  "Aspirin, as SMILES:",
  fence("", MOLECULE),
  "The two haemoglobin chains:",
  fence("fasta", ALIGNMENT),
].join("\n\n");

function appLogText(home: string): string {
  const found: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith(".log")) found.push(readFileSync(full, "utf8"));
    }
  };
  walk(home);
  return found.join("\n");
}

/** How many opaque pixels of the first canvas in `selector` are bright (light text on the dark theme). */
function brightPixels(page: Page, selector: string): Promise<number> {
  return page.evaluate((selector) => {
    const canvas = document.querySelector(`${selector} canvas`) as HTMLCanvasElement | null;
    const context = canvas?.getContext("2d");
    if (!canvas || !context) return -1;
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let bright = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] >= 200 && (data[i] + data[i + 1] + data[i + 2]) / 3 > 180) bright += 1;
    }
    return bright;
  }, selector);
}

describe("rich blocks in answers", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;

  beforeAll(async () => {
    // Outside the debug profile the core's log keeps only its known event names, and the
    // diagram failure events are not among them.
    core = teardown.add(await startCore({ env: { OSTREL_LOG_PROFILE: "debug" } }));
    browser = teardown.add(await launchBrowser());
  });
  afterAll(() => teardown.run());

  let conversations = 0;

  /** A page in a conversation of its own, with a title already, on a model double of its own. */
  async function openConversation(answers: unknown[], messages = [{ role: "user" as const, content: "Hello" }, { role: "assistant" as const, content: "Hello, how can I help?" }]) {
    const double: LlmDouble = teardown.add(await startLlmDouble(answers));
    const opened: OpenedPage = teardown.add(await openPage(browser, core));
    await useDoubleAsOwnEndpoint(opened, double);
    const title = `Drawings ${++conversations}`;
    const sessionId = `session-rich-${conversations}`;
    await seedSession(opened, { id: sessionId, title, messages });
    await opened.page.reload();
    await opened.page.locator(".conversation-list").getByText(title, { exact: true }).click();
    await expect.poll(() => opened.page.getByRole("heading", { level: 1 }).textContent(), slow).toBe(title);
    return { opened, double, sessionId };
  }

  it("draws a chart, a diagram, a molecule and an alignment, switches to raw text and back, and enlarges the chart", async () => {
    const { opened } = await openConversation([{ text: FOUR_BLOCKS, for_stream: true }]);
    const { page } = opened;
    await sendMessage(opened, "Show me the drawings");

    const chart = page.getByRole("img", { name: "ECharts chart preview" });
    await expect.poll(() => chart.getAttribute("data-state"), slow).toBe("rendered");
    expect(await chart.locator("canvas").count()).toBeGreaterThan(0);
    await expect.poll(() => page.locator(".rich-mermaid svg[id^='ostrel-mermaid-']").count(), slow).toBe(1);
    expect(await page.locator(".rich-mermaid svg").textContent()).toContain("Ready?");
    const molecule = page.getByRole("img", { name: `SMILES structure: ${MOLECULE}` });
    await expect.poll(() => molecule.getAttribute("data-state"), slow).toBe("rendered");
    expect(await molecule.locator("path, line, text, polygon").count()).toBeGreaterThan(0);
    const alignment = page.getByRole("group", { name: "FASTA biological sequence viewer" });
    await expect.poll(() => alignment.locator(".rich-msa-label").allTextContents(), slow).toEqual(["HBA_HUMAN", "HBA_MOUSE"]);

    // The tooltip's formatter is shown as text on the canvas: hovering a bar runs nothing.
    const box = (await chart.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.7);
    await page.mouse.move(box.x + box.width / 2 + 2, box.y + box.height * 0.7);
    expect(await page.evaluate(() => (window as { __tooltipRan?: number }).__tooltipRan)).toBeUndefined();

    const chartBlock = page.locator(".rich-echarts");
    await chartBlock.getByRole("button", { name: "Switch to raw ECharts JSON" }).click();
    expect(await chartBlock.locator("pre").textContent()).toBe(CHART);
    await chartBlock.getByRole("button", { name: "Switch to ECharts chart preview" }).click();
    await expect.poll(() => chart.getAttribute("data-state"), slow).toBe("rendered");

    const sequences = page.locator(".rich-msa");
    await sequences.getByRole("button", { name: "Switch to raw sequence text" }).click();
    expect(await sequences.locator("pre").textContent()).toBe(ALIGNMENT);
    await sequences.getByRole("button", { name: "Preview" }).click();
    await expect.poll(() => sequences.locator(".rich-msa-label").count()).toBe(2);

    await chartBlock.getByRole("button", { name: "Open larger ECharts chart preview" }).click();
    const dialog = page.getByRole("dialog", { name: "Large ECharts chart preview" });
    await expect.poll(() => dialog.getByRole("img", { name: "ECharts chart preview" }).getAttribute("data-state"), slow).toBe("rendered");
    await dialog.getByRole("button", { name: "Close preview" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expectNoProblems(opened);
  });

  it("shows a bad chart option, a broken diagram and a broken molecule as their source with the reason, the diagram's failure in the core's log", async () => {
    const answer = [
      "A list, not a chart:",
      fence("echarts", "[1, 2, 3]"),
      "A broken diagram:",
      fence("mermaid", "graph TD\n  A --> ((("),
      "A broken molecule:",
      fence("smiles", "C1CC(=O"),
      // Left open at the end of the answer: still drawn, and reported.
      "```mermaid\ngraph LR\n  Left --> Open",
    ].join("\n\n");
    const { opened, sessionId } = await openConversation([], [
      { role: "user", content: "Draw these" },
      { role: "assistant", content: answer },
    ]);
    const { page } = opened;
    const chartChunks: string[] = [];
    page.on("request", (request) => /\/assets\/echarts-/.test(request.url()) && chartChunks.push(request.url()));

    await expect.poll(() => page.getByText("ECharts chart could not be rendered. Showing source instead.").isVisible(), slow).toBe(true);
    expect(await page.getByText("ECharts option must be a JSON object.").isVisible()).toBe(true);
    await expect.poll(() => page.getByText("Mermaid diagram could not be rendered. Showing source instead.").isVisible(), slow).toBe(true);
    await expect.poll(() => page.getByText("SMILES structure could not be rendered. Showing source instead.").isVisible(), slow).toBe(true);
    expect(await page.locator(".rich-fallback pre").allTextContents()).toEqual(["[1, 2, 3]", "graph TD\n  A --> (((", "C1CC(=O"]);

    const hash = createHash("sha256").update(sessionId).digest("hex").slice(0, 16);
    await expect.poll(() => appLogText(core.home), slow).toContain("chat.markdown.mermaid.render_failed");
    const line = appLogText(core.home).split("\n").find((l) => l.includes("chat.markdown.mermaid.render_failed"))!;
    expect(line).toContain("WARN");
    expect(line).toMatch(/"char_count":\s*20/);
    expect(line).toMatch(/"line_count":\s*2/);
    expect(line).toContain(hash);
    expect(chartChunks).toEqual([]);
    await expect.poll(() => page.locator(".rich-mermaid svg").textContent(), slow).toContain("Open");
    await expect.poll(() => appLogText(core.home), slow).toContain("chat.markdown.mermaid.unclosed_fence_detected");
    const unclosed = appLogText(core.home).split("\n").find((l) => l.includes("chat.markdown.mermaid.unclosed_fence_detected"))!;
    expect(unclosed).toMatch(/"block_count":\s*1/);
    expect(unclosed).toMatch(/"last_block_end_line":\s*\d+/);
    expectNoProblems(opened);
  });

  it("shows the fallback when the chart library cannot be fetched, and fetches it again for a later chart", async () => {
    const chartAnswer = (text: string) => [
      { role: "user" as const, content: "Chart it" },
      { role: "assistant" as const, content: fence("echarts", JSON.stringify({ title: { text }, series: [] })) },
    ];
    const { opened } = await openConversation([], chartAnswer("First"));
    const { page } = opened;
    await seedSession(opened, { id: "session-rich-later", title: "Later chart", messages: chartAnswer("Second") });
    // Refuse the library from now on, and open the first chart again.
    await page.route(/\/assets\/echarts-[^/]+\.js$/, (route) => route.abort());
    await page.reload();
    await page.locator(".conversation-list").getByText(`Drawings ${conversations}`, { exact: true }).click();
    await expect.poll(() => page.getByText("ECharts chart could not be rendered. Showing source instead.").isVisible(), slow).toBe(true);
    expect(opened.problems.pageErrors).toEqual([]);

    await page.unroute(/\/assets\/echarts-[^/]+\.js$/);
    await page.locator(".conversation-list").getByText("Later chart", { exact: true }).click();
    const chart = page.getByRole("img", { name: "ECharts chart preview" });
    await expect.poll(() => chart.getAttribute("data-state"), slow).toBe("rendered");
    expect(opened.problems.pageErrors).toEqual([]);
    expect(opened.problems.policyViolations).toEqual([]);
  });

  it("shows a growing block as code and draws it once the answer has finished", async () => {
    const pieces = ["The flow:\n\n```mermaid\ngraph TD\n", "  Draft --> Review\n```\n\nThat is all."];
    const { opened, double } = await openConversation([{ text: pieces, stall_after_pieces: 1, for_stream: true }]);
    const { page } = opened;
    await sendMessage(opened, "Draw the flow");

    await expect.poll(() => page.locator("pre code").filter({ hasText: "graph TD" }).count(), slow).toBeGreaterThan(0);
    expect(await page.locator(".rich-mermaid").count()).toBe(0);
    await double.releaseStalls();
    await expect.poll(() => page.locator(".rich-mermaid svg").count(), slow).toBe(1);
    expect(await page.locator(".rich-mermaid svg").textContent()).toContain("Review");
    expectNoProblems(opened);
  });

  it("draws a molecule as a structure inside its box, and gives an alignment scroll bar room only when it scrolls sideways", async () => {
    const twelve = Array.from({ length: 12 }, (_, i) => `>seq${i + 1}\nMVLSPADKTNVKAAWGKVGA`).join("\n");
    const wide = `>wide_a\n${"MVLSPADKTNVKAAWGKVGA".repeat(10)}\n>wide_b\n${"MVLSGEDKSNIKAAWGKIGG".repeat(10)}`;
    const answer = ["Aspirin:", fence("smiles", MOLECULE), "Twelve chains:", fence("fasta", twelve), "Two long chains:", fence("fasta", wide)].join("\n\n");
    const { opened } = await openConversation([], [
      { role: "user", content: "Draw" },
      { role: "assistant", content: answer },
    ]);
    const { page } = opened;
    const molecule = page.getByRole("img", { name: `SMILES structure: ${MOLECULE}` });
    await expect.poll(() => molecule.getAttribute("data-state"), slow).toBe("rendered");
    const drawing = await molecule.evaluate((svg) => {
      const box = svg.getBoundingClientRect();
      const parts = [...svg.querySelectorAll("path, line, text, polygon, circle")].map((el) => el.getBoundingClientRect());
      const outside = parts.filter((r) => r.width + r.height > 0 && (r.left < box.left - 1 || r.top < box.top - 1 || r.right > box.right + 1 || r.bottom > box.bottom + 1));
      const texts = [...svg.querySelectorAll("text")].map((el) => (el.textContent ?? "").trim()).filter(Boolean);
      return { parts: parts.length, outside: outside.length, texts };
    });
    // Bonds and atom labels, not condensed group text ("COOH", "CH3").
    expect(drawing.parts).toBeGreaterThan(10);
    expect(drawing.outside).toBe(0);
    expect(drawing.texts.filter((text) => text.replace(/[^A-Za-z]/g, "").length > 2)).toEqual([]);

    const viewers = page.locator(".rich-msa-viewer");
    await expect.poll(() => viewers.count(), slow).toBe(2);
    const size = (index: number) =>
      viewers.nth(index).evaluate((el) => ({ height: el.getBoundingClientRect().height, sideways: el.scrollWidth > el.clientWidth }));
    // 220 pixels of rows below the 18 of the position markers, and no room for a bar that is not there.
    expect(await size(0)).toEqual({ height: 238, sideways: false });
    await expect.poll(() => size(1), slow).toEqual({ height: 2 * 21 + 18 + 18, sideways: true });
    expectNoProblems(opened);
  });

  it("draws the chart and the molecule in the dark theme", async () => {
    const titleOnly = JSON.stringify({ title: { text: "Dark Dark Dark", textStyle: { fontSize: 48 } } });
    const answer = [fence("echarts", titleOnly), fence("smiles", "CCO")].join("\n\n");
    const { opened } = await openConversation([], [
      { role: "user", content: "Draw" },
      { role: "assistant", content: answer },
    ]);
    const { page } = opened;
    const chart = page.getByRole("img", { name: "ECharts chart preview" });
    await expect.poll(() => chart.getAttribute("data-state"), slow).toBe("rendered");
    const light = await brightPixels(page, ".rich-echarts");
    const ethanol = page.getByRole("img", { name: "SMILES structure: CCO" });
    await expect.poll(() => ethanol.getAttribute("data-state"), slow).toBe("rendered");
    expect(await ethanol.innerHTML()).not.toContain("#f87171");

    await page.evaluate(() => localStorage.setItem("ostrel.theme.mode", "dark"));
    await page.reload();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await page.locator(".conversation-list").getByText(`Drawings ${conversations}`, { exact: true }).click();
    await expect.poll(() => chart.getAttribute("data-state"), slow).toBe("rendered");
    const dark = await brightPixels(page, ".rich-echarts");
    // Dark title text on a clear canvas, then light text on the dark theme.
    expect(light).toBe(0);
    expect(dark).toBeGreaterThan(500);
    await expect.poll(() => ethanol.getAttribute("data-state"), slow).toBe("rendered");
    // Oxygen in the dark theme's red.
    expect(await ethanol.innerHTML()).toContain("#f87171");
    expectNoProblems(opened);
  });
  it("draws text shaped like tags as the model wrote it, live, kept and opened again, and none of it as markup", async () => {
    const call = '<tool_call>{"name": "files", "arguments": {"action": "cat", "path": "@session/notes.txt"}}</tool_call>';
    const tags = [
      "<tool-call>\n{\"name\": \"files\"}\n</tool-call>",
      "Use <foo>bar</foo> as <file> and <|im_start|>assistant<|im_end|>.",
      "<!-- a note --> <b onclick=\"window.__tagRan=1\">bold</b> <img src=\"/x.png\" onerror=\"window.__tagRan=1\"><script>window.__tagRan=1</script>",
    ];
    // Streamed as a model server cuts its tokens: the tag a piece of its own.
    const { opened, sessionId } = await openConversation([
      { text: ["<tool_call>", ...call.slice("<tool_call>".length).match(/.{1,4}/gs)!], for_stream: true },
      { text: tags.flatMap((block) => [block.slice(0, 5), block.slice(5), "\n\n"]).slice(0, -1), for_stream: true },
    ]);
    const { page } = opened;
    const answers = page.locator(".message-row-assistant .assistant-markdown");
    const paragraphs = (index: number) => answers.nth(index).locator("p").allTextContents();

    await sendMessage(opened, "Read my notes");
    await expect.poll(() => paragraphs(1), slow).toEqual([call]);
    await sendMessage(opened, "Show the tags");
    await expect.poll(() => paragraphs(2), slow).toEqual(tags);
    expect(await answers.locator("b, img, script, foo, file").count()).toBe(0);
    expect(await page.evaluate(() => (window as { __tagRan?: number }).__tagRan)).toBeUndefined();

    const storedAnswers = async () => {
      const stored = (await opened.bridgeCall("get_chat_session", { sessionId })).value as { messages: { role: string; content: string }[] };
      return stored.messages.filter((message) => message.role === "assistant").map((message) => message.content).slice(1);
    };
    await expect.poll(storedAnswers, slow).toEqual([call, tags.join("\n\n")]);
    await page.reload();
    await page.locator(".conversation-list").getByText(`Drawings ${conversations}`, { exact: true }).click();
    await expect.poll(() => paragraphs(1), slow).toEqual([call]);
    expect(await paragraphs(2)).toEqual(tags);
    expect(await answers.locator("b, img, script, foo, file").count()).toBe(0);
    expectNoProblems(opened);
  });
});
