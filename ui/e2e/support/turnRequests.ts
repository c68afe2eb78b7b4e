// What the model double saw of a conversation's turns, and the mission
// router's answer that lets a follow-up continue the conversation's task.
import type { LlmDouble, LlmRequest } from "./llmDouble";

interface ChatBody {
  stream?: boolean;
  messages?: unknown[];
}

/**
 * The streamed turn requests the model saw. The core's one-shot side calls are
 * not streamed: the mission progress update a finished turn starts asks the
 * same route without a stream, at a time of its own.
 */
export function turnRequests(double: LlmDouble): LlmRequest[] {
  return double
    .requests()
    .filter((request) => request.path.endsWith("/chat/completions") && (request.body as ChatBody).stream === true);
}

/** Whether the request's messages carry the text. */
export function carries(request: LlmRequest, text: string): boolean {
  return JSON.stringify((request.body as ChatBody).messages ?? []).includes(text);
}

/**
 * The answer to the core's non-streamed check of whether a follow-up message
 * continues the conversation's task; it comes before the follow-up's turn.
 */
export function continuesTask(latest: string) {
  const decision = {
    relation: "continue",
    confidence: 0.9,
    objective_candidate: null,
    constraints_delta: [],
    evidence_quote: latest,
    reason: "same task",
  };
  return {
    json: { choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(decision) } }] },
    for_stream: false,
    for_body_containing: "You are mission_router",
  };
}
