// The standalone model double speaks the OpenAI-compatible wire format the
// core reads, from a script, and can be steered while it runs.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { builtProgram } from "./support/paths";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { startProcess } from "./support/processes";
import { Teardown } from "./support/teardown";

const teardown = new Teardown();
afterAll(() => teardown.run());

async function post(double: LlmDouble, path: string, body: unknown) {
  const response = await fetch(`${double.baseUrl}${path}`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: "Bearer sk-e2e" },
    body: JSON.stringify(body),
  });
  return { status: response.status, type: response.headers.get("content-type") ?? "", text: await response.text() };
}

/** The JSON payloads of an event stream's data lines, "[DONE]" as a string. */
function events(text: string): unknown[] {
  return text
    .split("\n")
    .filter((line) => line.startsWith("data: "))
    .map((line) => line.slice(6))
    .map((data) => (data === "[DONE]" ? data : JSON.parse(data)));
}

describe("the model double program", () => {
  it("answers each route from its queue in order and reports every request", async () => {
    const double = teardown.add(
      await startLlmDouble({
        openai_chat_completions: [
          { text: ["Hel", "lo"] },
          { tool_calls: [{ id: "call_1", name: "ask", arguments: { question: "Red?" } }] },
          { status: 429, body: { error: { message: "slow down" } } },
        ],
        openai_models: [{ json: { data: [{ id: "chat-model" }] }, repeat: 2 }],
      }),
    );

    const text = await post(double, "/v1/chat/completions", { model: "m", stream: true, messages: [] });
    expect(text.status).toBe(200);
    expect(text.type).toContain("text/event-stream");
    expect(events(text.text)).toEqual([
      expect.objectContaining({ choices: [expect.objectContaining({ delta: { content: "Hel" } })] }),
      expect.objectContaining({ choices: [expect.objectContaining({ delta: { content: "lo" } })] }),
      expect.objectContaining({ choices: [expect.objectContaining({ finish_reason: "stop" })] }),
      "[DONE]",
    ]);

    const call = events((await post(double, "/v1/chat/completions", {})).text);
    expect(call[0]).toMatchObject({
      choices: [{ delta: { tool_calls: [{ id: "call_1", function: { name: "ask", arguments: '{"question":"Red?"}' } }] } }],
    });
    expect(call.at(-2)).toMatchObject({ choices: [{ finish_reason: "tool_calls" }] });

    const limited = await post(double, "/v1/chat/completions", {});
    expect([limited.status, JSON.parse(limited.text)]).toEqual([429, { error: { message: "slow down" } }]);
    const nothingLeft = await post(double, "/v1/chat/completions", {});
    expect([nothingLeft.status, nothingLeft.text]).toEqual([500, "llm double: nothing scripted for chat completions"]);

    for (let i = 0; i < 2; i++) {
      const models = await fetch(`${double.baseUrl}/v1/models`);
      expect(await models.json()).toEqual({ data: [{ id: "chat-model" }] });
    }

    const seen = await double.waitForRequests(6);
    expect(seen[0]).toEqual({
      method: "POST",
      path: "/v1/chat/completions",
      query: "",
      body: { model: "m", stream: true, messages: [] },
      headers: { authorization: "Bearer sk-e2e" },
    });
    expect(seen.map((request) => request.path).slice(4)).toEqual(["/v1/models", "/v1/models"]);
  });

  it("takes more answers and releases stalls while it runs", async () => {
    const double = teardown.add(await startLlmDouble());
    await double.enqueue([{ text: "late", stall_before_head: true }]);
    await expect(double.enqueue({ no_route: [] })).rejects.toThrow(/unknown route "no_route"/);
    const stalled = post(double, "/v1/chat/completions", {});
    await double.waitForRequests(1);
    await double.releaseStalls();
    const answer = await stalled;
    expect(events(answer.text)[0]).toMatchObject({ choices: [{ delta: { content: "late" } }] });
  });

  it("keeps an answer for a streamed or a plain request until one of that kind comes", async () => {
    const double = teardown.add(
      await startLlmDouble([
        { text: "streamed", for_stream: true },
        { json: { plain: true }, for_stream: false },
      ]),
    );
    const plain = await post(double, "/v1/chat/completions", { stream: false });
    expect(JSON.parse(plain.text)).toEqual({ plain: true });
    const streamed = await post(double, "/v1/chat/completions", { stream: true });
    expect(events(streamed.text)[0]).toMatchObject({ choices: [{ delta: { content: "streamed" } }] });
  });

  it.each([
    ["not JSON", "{"],
    ["an unknown route", JSON.stringify({ openai_chat: ["hi"] })],
    ["an answer of no known form", JSON.stringify([{ words: "hi" }])],
    ["a repeat of zero", JSON.stringify([{ text: "hi", repeat: 0 }])],
    ["a for_stream that is not a boolean", JSON.stringify([{ text: "hi", for_stream: "yes" }])],
  ])("refuses a script that is %s, saying why", async (_name, script) => {
    const folder = mkdtempSync(path.join(tmpdir(), "ostrel-bad-script-"));
    teardown.add({ stop: async () => rmSync(folder, { recursive: true, force: true }) });
    const file = path.join(folder, "script.json");
    writeFileSync(file, script);
    const started = teardown.add(
      startProcess({ program: builtProgram("ostrel_llm_double"), args: ["--script", file], env: {} }),
    );
    await new Promise<void>((resolve) => started.child.once("close", () => resolve()));
    expect(started.child.exitCode).toBe(2);
    expect(started.stderr()).toMatch(/^ostrel_llm_double: script: /);
    expect(started.stdout()).toBe("");
  });
});
