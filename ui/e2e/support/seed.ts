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

/** A signed-in session as the page keeps it: secret entries in the core's store, the rest in local storage. */
export interface StoredSignIn {
  secrets: Record<string, string>;
  accessExpiresAt: number;
  refreshExpiresAt: number;
  user: Record<string, unknown>;
}

/**
 * Puts `signIn` in place for the page's next start (the caller reloads). A page
 * still starting reads local storage first and the core's secrets after: seeded
 * in between, it would find the secrets without their expiries and sign the
 * session out, so the page's own read is waited for first.
 */
export async function seedStoredSignIn(opened: OpenedPage, signIn: StoredSignIn): Promise<void> {
  await opened.answered("load_interface_credentials");
  for (const [key, value] of Object.entries(signIn.secrets)) await mustCall(opened, "store_interface_credential", { key, value });
  await opened.page.evaluate((given) => {
    localStorage.setItem("auth_access_token_expires_at", String(given.accessExpiresAt));
    localStorage.setItem("auth_refresh_token_expires_at", String(given.refreshExpiresAt));
    localStorage.setItem("auth_user_info", JSON.stringify(given.user));
  }, signIn);
}

/** A session signed in for an hour whose access key (`accessKey`) the services take, for the page's next start. */
export async function seedSignIn(opened: OpenedPage, accessKey: string): Promise<void> {
  const now = Math.floor(Date.now() / 1000);
  await seedStoredSignIn(opened, {
    secrets: { auth_access_token: "at-share", auth_access_key: accessKey, auth_refresh_token: "rt-share" },
    accessExpiresAt: now + 3600,
    refreshExpiresAt: now + 86_400,
    user: { user_id: "u-1", user_name: "Ada" },
  });
}
