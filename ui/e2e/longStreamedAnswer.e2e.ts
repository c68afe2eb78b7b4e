// A very long answer streamed by the model double: held half-way, the part
// that arrived shows block by block as one answer (a loose numbered list is one
// list, every table and code block so far drawn, an image as a thumbnail, the
// unfinished block at its end) while the composer takes typing; released, the
// whole answer renders with all its tables, code blocks and its chart, the
// image switches to inline, the blocks drawn
// while it streamed are kept as they were, and what was typed is still in the
// composer. (How fast keys are taken meanwhile is measured by
// bench/ui_streaming_typing.mjs, not here.)
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, sendMessage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";

const wait = { timeout: 60_000 };
const SECTIONS = 30;

function section(n: number): string {
  return [
    `## Finding ${n}`,
    "",
    `The measurements of run ${n} agree with the [earlier report](https://example.org/report/${n}) within **2 %**. ` +
      "The outlier of the third step is explained below. ".repeat(10),
    "",
    "| Column | Mass (g) |",
    "|---|---|",
    `| A${n} | ${n}.25 |`,
    "",
    "```python",
    `def run_${n}(values):`,
    "",
    "    return sum(values) / len(values)",
    "```",
    "",
  ].join("\n");
}

describe("a very long streamed answer", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let llm: LlmDouble;
  const chart = JSON.stringify({ xAxis: { type: "category", data: ["a", "b"] }, yAxis: {}, series: [{ type: "bar", data: [1, 2] }] });
  // Numbered items apart from each other: one loose list, counting on.
  const answerOf = (image: string) =>
    "1. Alpha\n\n1. Beta\n\n1. Gamma\n\n```echarts\n" + chart + "\n```\n\n![The icon](" + image + ")\n\n" +
    Array.from({ length: SECTIONS }, (_, i) => section(i + 1)).join("\n") + "\nThat is all of it.";

  beforeAll(async () => {
    core = teardown.add(await startCore());
    const answer = answerOf(`http://127.0.0.1:${core.port}/favicon.ico`);
    // Pieces of 97 characters: they end anywhere, inside words, fences and table rows.
    const pieces = Array.from({ length: Math.ceil(answer.length / 97) }, (_, i) => answer.slice(i * 97, (i + 1) * 97));
    const heldAfter = Math.floor(answer.indexOf("## Finding 16") / 97) + 3;
    llm = teardown.add(await startLlmDouble([
      { text: pieces, stall_after_pieces: heldAfter, for_stream: true },
      { text: "{}", for_stream: false, repeat: 20 },
    ]));
    browser = teardown.add(await launchBrowser());
  }, 180_000);
  afterAll(() => teardown.run());

  it("shows the part that arrived block by block, keeps what is typed, then renders the whole answer", async () => {
    const opened = teardown.add(await openPage(browser, core));
    const { page } = opened;
    await useDoubleAsOwnEndpoint(opened, llm);
    await page.reload();
    await page.getByRole("button", { name: "New Task", exact: true }).first().click();
    await sendMessage(opened, "Tell me everything about the runs");
    const shown = page.locator(".chat-viewport");
    await shown.getByRole("heading", { name: "Finding 16" }).waitFor(wait);
    // Held: fifteen finished sections and the start of the sixteenth, as one answer.
    expect(await shown.locator(".md-table-wrap").count()).toBe(15);
    expect(await shown.locator("pre code.language-python").count()).toBe(15);
    // While the answer streams its image is a thumbnail.
    expect(await shown.locator(".md-image-thumbnail img").count()).toBe(1);
    // The numbered items are one list that counts on, as the whole text has it.
    const lists = await shown.locator("ol").evaluateAll((found) => found.map((list) => [(list as HTMLOListElement).start, list.children.length]));
    expect(lists).toEqual([[1, 3]]);
    expect(await page.getByText("That is all of it.").count()).toBe(0);
    // Marked, to see after the end which drawings were kept.
    await shown.locator("table").first().evaluate((table) => table.setAttribute("data-drawn-while-streaming", ""));

    // The composer takes keys while the answer is open.
    const field = page.getByRole("textbox", { name: "Message" });
    await field.click();
    await page.keyboard.type("next question about run 7");
    await llm.releaseStalls();
    await page.getByText("That is all of it.").waitFor(wait);
    await page.locator(".stop-button").waitFor({ state: "detached", ...wait });
    const finished = page.locator(".chat-viewport");
    await finished.locator(".rich-echarts .rich-chart[data-state='rendered']").waitFor(wait);
    await finished.locator(".md-image-inline img").waitFor(wait);
    await finished.locator(".assistant-markdown[aria-busy]").waitFor({ state: "detached", ...wait });
    expect(await finished.locator(".md-image-thumbnail").count()).toBe(0);
    expect(await finished.locator(".md-table-wrap").count()).toBe(SECTIONS);
    expect(await finished.locator("pre code.language-python").count()).toBe(SECTIONS);
    expect(await finished.locator(".rich-echarts").count()).toBe(1);
    expect(await finished.locator("table[data-drawn-while-streaming]").count()).toBe(1);
    expect(await finished.locator("pre").last().innerText()).toContain(`def run_${SECTIONS}(values):`);
    expect(await field.inputValue()).toBe("next question about run 7");
    expectNoProblems(opened);
  });
});
