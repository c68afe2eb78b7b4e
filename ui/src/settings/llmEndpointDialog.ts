// The LLM endpoint dialog's state and its calls to the core, apart from the
// component that shows them.
import type { Invoke, Unread } from "../bridge/bridge";
import type { CustomLlmEndpoint } from "../composer/sendGate";
import type { LlmModelEntry } from "../generated/records";
import { KEY_FOR_THIS_RUN } from "./preferences";

export interface EndpointForm {
  baseUrl: string;
  apiKey: string;
  chatModel: string;
  multimodalModel: string;
  embeddingModel: string;
  modelOptions: string[];
  /** A catalogue key (starting "settings.") or the core's own text. */
  error: string;
  /** Changed in the dialog since it opened (typed, chosen or fetched). */
  touched: boolean;
}

export type ModelRole = "chatModel" | "multimodalModel" | "embeddingModel";

export function openEndpointForm(endpoint: CustomLlmEndpoint | null, apiKey: string | null): EndpointForm {
  const chatModel = endpoint?.chat_model ?? "";
  const multimodalModel = endpoint?.multimodal_model ?? "";
  const embeddingModel = endpoint?.embedding_model ?? "";
  const modelOptions = [...new Set([chatModel, multimodalModel, embeddingModel].filter((id) => id !== ""))];
  return { baseUrl: endpoint?.base_url ?? "", apiKey: apiKey ?? "", chatModel, multimodalModel, embeddingModel, modelOptions, error: "", touched: false };
}

/** Preferences that arrive while the dialog is open replace only a form nobody has changed yet. */
export function followStoredEndpoint(form: EndpointForm, endpoint: CustomLlmEndpoint | null, apiKey: string | null): EndpointForm {
  return form.touched ? form : openEndpointForm(endpoint, apiKey);
}

/** A new address or key makes the fetched models and the choices stale. */
export function editConnection(form: EndpointForm, change: { baseUrl?: string; apiKey?: string }): EndpointForm {
  return {
    ...form,
    ...change,
    modelOptions: [],
    chatModel: "",
    multimodalModel: "",
    embeddingModel: "",
    error: "",
    touched: true,
  };
}

export function chooseModel(form: EndpointForm, role: ModelRole, id: string): EndpointForm {
  return { ...form, [role]: id, touched: true };
}

/** A blank key field is fine when the core has LLM_API_KEY: it asks and saves with that one. */
export function canFetchModels(form: EndpointForm, fetching: boolean, keyFromEnvironment = false): boolean {
  return !fetching && form.baseUrl.trim() !== "" && (keyFromEnvironment || form.apiKey.trim() !== "");
}

export function canSave(form: EndpointForm, saving: boolean): boolean {
  return !saving && form.modelOptions.length > 0 && !!form.chatModel && !!form.multimodalModel && !!form.embeddingModel;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export const MISSING_CONNECTION = "settings.llm.missingConnection";
export const MISSING_URL = "settings.llm.missingUrl";
export const MISSING_KEY = "settings.llm.missingKey";

/** The refusal naming the empty field, or null when URL and key are there (the key may come from LLM_API_KEY). */
function missingConnection(baseUrl: string, apiKey: string, keyFromEnvironment: boolean): string | null {
  const keyMissing = !apiKey && !keyFromEnvironment;
  if (!baseUrl && keyMissing) return MISSING_CONNECTION;
  if (!baseUrl) return MISSING_URL;
  return keyMissing ? MISSING_KEY : null;
}

/** What the dialog shows for a failed fetch: a 404 says where the models usually are. */
function fetchFailureText(error: unknown): string {
  const text = errorText(error);
  return /^Endpoint returned status 404\b/.test(text) ? NOT_FOUND : text;
}
export const NOT_FOUND = "settings.llm.notFound";
export const INVALID_BASE_URL = "settings.llm.invalidBaseUrl";

/** An http or https address with a host; the core refuses anything else too, before any lookup. */
export function hasHttpSchemeAndHost(baseUrl: string): boolean {
  return /^https?:\/\/[^/?#\s]+/i.test(baseUrl.trim());
}
export const NO_MODELS = "settings.llm.noModels";
export const MISSING_MODELS = "settings.llm.missingModels";

/** What a fetch found, for the address and key it was asked with. */
export interface ModelsAnswer {
  baseUrl: string;
  apiKey: string;
  /** Null when the fetch failed: the options shown stay. */
  modelOptions: string[] | null;
  error: string;
}

export async function fetchModels(invoke: Invoke, form: EndpointForm, keyFromEnvironment = false): Promise<ModelsAnswer> {
  const asked = { baseUrl: form.baseUrl, apiKey: form.apiKey };
  const baseUrl = form.baseUrl.trim();
  const apiKey = form.apiKey.trim();
  const missing = missingConnection(baseUrl, apiKey, keyFromEnvironment);
  if (missing) return { ...asked, modelOptions: null, error: missing };
  if (!hasHttpSchemeAndHost(baseUrl)) return { ...asked, modelOptions: null, error: INVALID_BASE_URL };
  try {
    const answer = await invoke<unknown>("fetch_custom_llm_models", { baseUrl, apiKey });
    const ids = Array.isArray(answer)
      ? answer.map((model) => (model && typeof model === "object" ? (model as Unread<LlmModelEntry>).id : undefined))
          .filter((id): id is string => typeof id === "string" && id !== "")
      : [];
    if (ids.length === 0) return { ...asked, modelOptions: [], error: NO_MODELS };
    return { ...asked, modelOptions: [...new Set(ids)], error: "" };
  } catch (error) {
    return { ...asked, modelOptions: null, error: fetchFailureText(error) };
  }
}

/**
 * Merges a fetch's answer into the form as it is now. An answer for another
 * address or key than the form's is stale and changes nothing; a choice the
 * new options no longer offer is dropped.
 */
export function applyModelsAnswer(form: EndpointForm, answer: ModelsAnswer): EndpointForm {
  if (form.baseUrl !== answer.baseUrl || form.apiKey !== answer.apiKey) return form;
  const modelOptions = answer.modelOptions ?? form.modelOptions;
  const offered = (id: string) => (modelOptions.includes(id) ? id : "");
  return {
    ...form,
    modelOptions,
    chatModel: offered(form.chatModel),
    multimodalModel: offered(form.multimodalModel),
    embeddingModel: offered(form.embeddingModel),
    error: answer.error,
    touched: true,
  };
}

/** Saves the endpoint; answers the error to show, or null when saved. */
export async function saveEndpoint(invoke: Invoke, form: EndpointForm, keyFromEnvironment = false): Promise<string | null> {
  const baseUrl = form.baseUrl.trim();
  const apiKey = form.apiKey.trim();
  const missing = missingConnection(baseUrl, apiKey, keyFromEnvironment);
  if (missing) return missing;
  if (!hasHttpSchemeAndHost(baseUrl)) return INVALID_BASE_URL;
  if (!form.chatModel || !form.multimodalModel || !form.embeddingModel) return MISSING_MODELS;
  try {
    await invoke("save_custom_llm_endpoint", {
      endpoint: {
        base_url: baseUrl,
        chat_model: form.chatModel,
        multimodal_model: form.multimodalModel,
        embedding_model: form.embeddingModel,
      },
      customLlmApikey: apiKey === "" ? null : apiKey,
    });
    return null;
  } catch (error) {
    return errorText(error);
  }
}

/** After a save: whether the core holds the key for this run only, as no keyring took it. */
export async function keyHeldForThisRun(invoke: Invoke): Promise<boolean> {
  const source = await invoke<unknown>("get_custom_llm_key_source").catch(() => null);
  return source === KEY_FOR_THIS_RUN;
}

export async function clearEndpoint(invoke: Invoke): Promise<string | null> {
  try {
    await invoke("save_custom_llm_endpoint", { endpoint: null, customLlmApikey: null });
    return null;
  } catch (error) {
    return errorText(error);
  }
}
