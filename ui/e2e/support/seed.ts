// State a test puts in place over the bridge before it drives the page.
import type { OpenedPage } from "./browser";
import type { LlmDouble } from "./llmDouble";

async function mustCall(opened: OpenedPage, command: string, args: Record<string, unknown>): Promise<unknown> {
  const answer = await opened.bridgeCall(command, args);
  if (!answer.ok) throw new Error(`${command} failed: ${answer.error}`);
  return answer.value;
}

/** Saves the model double as the user's own OpenAI-compatible endpoint, with its three models and a key. */
export async function useDoubleAsOwnEndpoint(
  opened: OpenedPage,
  double: Pick<LlmDouble, "baseUrl">,
  apiKey = "sk-e2e",
): Promise<void> {
  await mustCall(opened, "save_custom_llm_endpoint", {
    endpoint: {
      base_url: `${double.baseUrl}/v1`,
      chat_model: "chat-model",
      multimodal_model: "vision-model",
      embedding_model: "embedding-model",
    },
    customLlmApikey: apiKey,
  });
}

export interface SeededMessage {
  role: "user" | "assistant";
  content: string;
  /** The request that answered, for an assistant message. */
  requestId?: string;
  /** The files an assistant message names, as its cards show them. */
  artifacts?: Array<{ artifactKey: string; kind: "file"; pathOrUrl: string; label?: string; origin?: string; previewable: boolean }>;
}

/** Stores a finished conversation as the interface would save it. */
export async function seedSession(
  opened: OpenedPage,
  session: { id: string; title: string; messages: SeededMessage[]; updatedAt?: number },
): Promise<void> {
  const updatedAt = session.updatedAt ?? Date.now();
  await mustCall(opened, "save_chat_session", {
    request: {
      session: {
        id: session.id,
        title: session.title,
        createdAt: updatedAt,
        updatedAt,
        messages: session.messages,
      },
    },
  });
}

/**
 * A signed-in session whose access key the services take (the tokens in the core's credential store,
 * their expiry and the account in local storage), as the page keeps one after a sign-in.
 */
export async function seedSignIn(opened: OpenedPage, accessKey: string): Promise<void> {
  for (const [key, value] of Object.entries({ auth_access_token: "at-share", auth_access_key: accessKey, auth_refresh_token: "rt-share" })) {
    const stored = await opened.bridgeCall("store_interface_credential", { key, value });
    if (!stored.ok) throw new Error(`store_interface_credential failed: ${stored.error}`);
  }
  await opened.page.evaluate((at) => {
    localStorage.setItem("auth_access_token_expires_at", String(at + 3600));
    localStorage.setItem("auth_refresh_token_expires_at", String(at + 86_400));
    localStorage.setItem("auth_user_info", JSON.stringify({ user_id: "u-1", user_name: "Ada" }));
  }, Math.floor(Date.now() / 1000));
}
