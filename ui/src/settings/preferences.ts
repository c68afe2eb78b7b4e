// The user's preferences as the interface reads and edits them.
import { failedForConnection, type Invoke } from "../bridge/bridge";
import { logCallFailure } from "../bridge/connection";
import type { AccountUserInfo } from "../auth/authSession";
import type { CustomLlmEndpoint } from "../composer/sendGate";
import type { UserPreferences } from "../generated/records";
import { UI_LANGUAGES, type UiLanguage } from "../frame/language";
import { defaultUiLanguage, type AuthEnv } from "./region";

export interface PreferencesState {
  loaded: boolean;
  nickname: string;
  uiLanguage: UiLanguage;
  customLlmApikey: string | null;
  customLlmEndpoint: CustomLlmEndpoint | null;
  /** No key is saved and the core has LLM_API_KEY, which the own endpoint then uses. */
  llmKeyFromEnvironment: boolean;
  /** No keyring took the typed key: the core holds it for this run only. */
  llmKeyForThisRun: boolean;
  /** The stored maker API key. */
  quillopApiKey: string | null;
  /** Raised each time `quillopApiKey` takes a different value. */
  quillopCredentialRevision: number;
  /** The account the API key belongs to, while a key is stored. */
  quillopApiKeyUserInfo: AccountUserInfo | null;
}

/** The stored API key and its account, and the push of the key into the core. */
export interface ApiKeyCredentials {
  loadApiKey(): string | null;
  loadApiKeyUserInfo(): AccountUserInfo | null;
  syncQuillopApiKey(value: string | null): Promise<void>;
}

/** Takes a key into the state, raising the revision when it differs. */
export function applyQuillopApiKeyPreference(previous: PreferencesState, key: string | null): PreferencesState {
  const next = key?.trim() || null;
  if (next === previous.quillopApiKey) return previous;
  return { ...previous, quillopApiKey: next, quillopCredentialRevision: previous.quillopCredentialRevision + 1 };
}

function withApiKey(previous: PreferencesState, key: string | null, info: AccountUserInfo | null): PreferencesState {
  const next = applyQuillopApiKeyPreference(previous, key);
  const kept = key && info ? info : null;
  // An equal account keeps its record, so nothing that watches it runs again.
  const same = JSON.stringify(kept) === JSON.stringify(next.quillopApiKeyUserInfo);
  return same ? next : { ...next, quillopApiKeyUserInfo: kept };
}

export function initialPreferences(env: AuthEnv): PreferencesState {
  return {
    loaded: false, nickname: "", uiLanguage: defaultUiLanguage(env), customLlmApikey: null, customLlmEndpoint: null,
    llmKeyFromEnvironment: false, llmKeyForThisRun: false, quillopApiKey: null, quillopCredentialRevision: 0, quillopApiKeyUserInfo: null,
  };
}

/** The key source the core names for a typed key that no keyring took. */
export const KEY_FOR_THIS_RUN = "memory";

function asLanguage(value: unknown): UiLanguage | null {
  return UI_LANGUAGES.find((language) => language === value) ?? null;
}

/**
 * Loads the preferences and answers the change to the state: on success the
 * loaded values; on the core's refusal only the language goes back to the
 * region's default, the rest of what an earlier load read is kept; a load that
 * failed for the connection keeps all of it, the language too (the page loads
 * again once it is back on its core). A region default language missing from
 * the preferences is written back. The stored API key is pushed into the core
 * on every load, also when loading fails.
 */
export async function loadPreferences(invoke: Invoke, env: AuthEnv, credentials?: ApiKeyCredentials): Promise<(previous: PreferencesState) => PreferencesState> {
  const apiKey = credentials?.loadApiKey() ?? null;
  const apiKeyInfo = credentials?.loadApiKeyUserInfo() ?? null;
  const pushKey = () =>
    credentials?.syncQuillopApiKey(apiKey).catch((error) => logCallFailure(console, "Failed to sync Quillop API key to runtime:", error));
  const unchanged = (previous: PreferencesState) => withApiKey(previous, apiKey, apiKeyInfo);
  // The fields the interface reads; an answer of null reads as none set.
  let dto: Partial<UserPreferences>;
  try {
    dto = (await invoke<UserPreferences | null>("get_user_preferences")) ?? {};
  } catch (error) {
    void pushKey();
    if (!logCallFailure(console, "Failed to load user preferences:", error)) return unchanged;
    return (previous) => withApiKey({ ...previous, loaded: true, uiLanguage: defaultUiLanguage(env) }, apiKey, apiKeyInfo);
  }
  void pushKey();
  const stored = asLanguage(dto.ui_language);
  const uiLanguage = stored ?? defaultUiLanguage(env);
  if (!stored) {
    invoke("set_ui_language", { language: uiLanguage }).catch((error) =>
      logCallFailure(console, "Failed to persist default UI language:", error),
    );
  }
  const key = (dto.custom_llm_apikey ?? "").trim();
  let keySource: unknown = null;
  try {
    keySource = await invoke<unknown>("get_custom_llm_key_source");
  } catch (error) {
    if (failedForConnection(error)) return unchanged;
  }
  const loaded: Omit<PreferencesState, "quillopApiKey" | "quillopCredentialRevision" | "quillopApiKeyUserInfo"> = {
    loaded: true,
    nickname: (dto.user_name ?? "").trim(),
    uiLanguage,
    customLlmApikey: key === "" ? null : key,
    customLlmEndpoint: dto.custom_llm_endpoint ?? null,
    llmKeyFromEnvironment: key === "" && keySource === "environment",
    llmKeyForThisRun: key !== "" && keySource === KEY_FOR_THIS_RUN,
  };
  return (previous) => withApiKey({ ...previous, ...loaded }, apiKey, apiKeyInfo);
}

/** Saves a trimmed, non-empty name; answers the name kept, or null when nothing was sent. */
export async function saveNickname(invoke: Invoke, name: string): Promise<string | null> {
  const trimmed = name.trim();
  if (!trimmed) return null;
  await invoke("set_user_name", { name: trimmed });
  return trimmed;
}

/** Sends a changed language; a failure is only logged. */
export function saveUiLanguage(invoke: Invoke, current: UiLanguage, next: UiLanguage): UiLanguage {
  if (next === current) return current;
  invoke("set_ui_language", { language: next }).catch((error) => console.error("Failed to save UI language:", error));
  return next;
}
