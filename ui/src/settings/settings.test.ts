import { describe, expect, it, vi } from "vitest";
import {
  applyModelsAnswer, canFetchModels, canSave, chooseModel, clearEndpoint, editConnection, fetchModels, followStoredEndpoint,
  openEndpointForm, saveEndpoint,
} from "./llmEndpointDialog";
import { asConnectionFailure } from "../bridge/bridge";
import { initialPreferences, loadPreferences, saveNickname } from "./preferences";
import { createRegionState, defaultUiLanguage } from "./region";

function recorder(answers: Record<string, (args?: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const invoke = (async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    const answer = answers[command];
    if (!answer) throw new Error(`unexpected ${command}`);
    return answer(args);
  }) as never;
  return { invoke, calls };
}

describe("region", () => {
  it("defaults to us until settled and gives each region's language", async () => {
    const region = createRegionState();
    expect([region.currentRegion(), region.isSettled()]).toEqual(["us", false]);
    region.settle("cn");
    expect(await region.waitForRegion()).toBe("cn");
    expect([defaultUiLanguage("cn"), defaultUiLanguage("eu"), defaultUiLanguage("stage")]).toEqual(["zh", "en", "en"]);
  });

  it("waits for the settled region, or 5000 ms after which every wait returns at once with us", async () => {
    vi.useFakeTimers();
    try {
      const settling = createRegionState();
      const early = settling.waitForRegion();
      await vi.advanceTimersByTimeAsync(1000);
      settling.settle("eu");
      expect(await early).toBe("eu");

      const unsettled = createRegionState();
      let answer: string | null = null;
      void unsettled.waitForRegion().then((env) => (answer = env));
      await vi.advanceTimersByTimeAsync(4999);
      expect(answer).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(answer).toBe("us");
      expect(vi.getTimerCount()).toBe(0);
      expect(await unsettled.waitForRegion()).toBe("us");
      expect(vi.getTimerCount()).toBe(0);
      unsettled.settle("cn");
      expect(await unsettled.waitForRegion()).toBe("cn");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("preferences", () => {
  it("takes the stored language, else writes the region's default back", async () => {
    const stored = recorder({
      get_user_preferences: () => ({ user_name: " Ada ", ui_language: "ja", custom_llm_apikey: "  " }),
      get_custom_llm_key_source: () => "environment",
    });
    const update = await loadPreferences(stored.invoke, "cn");
    expect(update(initialPreferences("cn"))).toMatchObject({
      loaded: true, nickname: "Ada", uiLanguage: "ja", customLlmApikey: null, llmKeyFromEnvironment: true,
    });
    expect(stored.calls.map((c) => c[0])).toEqual(["get_user_preferences", "get_custom_llm_key_source"]);

    // An older core without the key source: no key from the environment.
    const missing = recorder({ get_user_preferences: () => ({}), set_ui_language: () => null });
    expect((await loadPreferences(missing.invoke, "cn"))(initialPreferences("cn"))).toMatchObject({
      uiLanguage: "zh", llmKeyFromEnvironment: false,
    });
    expect(missing.calls[1]).toEqual(["set_ui_language", { language: "zh" }]);

    // A typed key that no keyring took is held by the core for this run only.
    const held = recorder({
      get_user_preferences: () => ({ ui_language: "en", custom_llm_apikey: "sk-typed" }),
      get_custom_llm_key_source: () => "memory",
    });
    expect((await loadPreferences(held.invoke, "us"))(initialPreferences("us"))).toMatchObject({
      customLlmApikey: "sk-typed", llmKeyFromEnvironment: false, llmKeyForThisRun: true,
    });
  });

  it("on a failed load resets only the language and keeps what an earlier load read", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = recorder({});
    const endpoint = { base_url: "http://x/v1", chat_model: "a", multimodal_model: "a", embedding_model: "e" };
    const earlier = {
      loaded: true, nickname: "Ada", uiLanguage: "ja" as const, customLlmApikey: "sk-1", customLlmEndpoint: endpoint,
      llmKeyFromEnvironment: false, llmKeyForThisRun: false, quillopApiKey: null, quillopCredentialRevision: 0, quillopApiKeyUserInfo: null,
    };
    const update = await loadPreferences(failing.invoke, "eu");
    expect(update(earlier)).toEqual({ ...earlier, uiLanguage: "en" });
    expect(update(initialPreferences("eu"))).toMatchObject({ loaded: true, uiLanguage: "en", customLlmEndpoint: null });
    expect(errors).toHaveBeenCalledWith("Failed to load user preferences:", expect.any(Error));
    expect(failing.calls.map((c) => c[0])).toEqual(["get_user_preferences"]);
    errors.mockRestore();
  });

  // The core ended or was killed while either read waited: the page reads again once it is back.
  it.each(["get_user_preferences", "get_custom_llm_key_source"])("keeps all it read, the language too, when %s failed for the connection", async (cut) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const warnings = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answers: Record<string, () => unknown> = { get_user_preferences: () => ({ ui_language: "zh", user_name: "Bo" }), get_custom_llm_key_source: () => null };
    answers[cut] = () => {
      throw asConnectionFailure(new Error("The connection to the Ostrel core was closed."));
    };
    const earlier = { ...initialPreferences("us"), loaded: true, nickname: "Ada", uiLanguage: "ja" as const };
    const update = await loadPreferences(recorder(answers).invoke, "us");
    expect(update(earlier)).toEqual(earlier);
    expect(errors).not.toHaveBeenCalled();
    expect(warnings.mock.calls.map((c) => c[0])).toEqual(cut === "get_user_preferences" ? ["Failed to load user preferences:"] : []);
    errors.mockRestore();
    warnings.mockRestore();
  });

  it.each<[string, boolean, string | null, string | null, number]>([
    ["a key stored", true, "qk-1", "qk-1", 1],
    ["a key stored, loading failed", false, "qk-1", "qk-1", 1],
    ["no key", true, null, null, 0],
    ["no key, loading failed", false, null, null, 0],
  ])("pushes the stored API key into the core on every load: %s", async (_name, answers, stored, expected, revision) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const core = recorder(answers ? { get_user_preferences: () => ({ ui_language: "en" }), get_custom_llm_key_source: () => null } : {});
    const pushed: Array<string | null> = [];
    const info = { user_id: "u", company_name: "Acme" };
    const credentials = {
      loadApiKey: () => stored,
      loadApiKeyUserInfo: () => ({ ...info }),
      syncQuillopApiKey: async (value: string | null) => void pushed.push(value),
    };
    const update = await loadPreferences(core.invoke, "us", credentials);
    const first = update(initialPreferences("us"));
    expect(pushed).toEqual([expected]);
    expect(first).toMatchObject({ quillopApiKey: expected, quillopCredentialRevision: revision, quillopApiKeyUserInfo: stored ? info : null });
    // The same key and an equal account again: the revision stays and the record is the same one.
    const again = (await loadPreferences(core.invoke, "us", credentials))(first);
    expect(again.quillopCredentialRevision).toBe(revision);
    expect(again.quillopApiKeyUserInfo).toBe(first.quillopApiKeyUserInfo);
    errors.mockRestore();
  });

  it("saves a trimmed nickname and sends nothing for blanks", async () => {
    const core = recorder({ set_user_name: () => null });
    expect(await saveNickname(core.invoke, "   ")).toBeNull();
    expect(await saveNickname(core.invoke, " Bo ")).toBe("Bo");
    expect(core.calls).toEqual([["set_user_name", { name: "Bo" }]]);
  });
});

describe("LLM endpoint dialog", () => {
  const stored = { base_url: "http://x/v1", chat_model: "a", multimodal_model: "a", embedding_model: "e" };

  it("opens with the stored models as options and empties them when the address changes", () => {
    const form = openEndpointForm(stored, "sk-1");
    expect(form.modelOptions).toEqual(["a", "e"]);
    expect(canSave(form, false)).toBe(true);
    const edited = editConnection(form, { baseUrl: "http://y/v1" });
    expect([edited.modelOptions, edited.chatModel, edited.baseUrl, edited.apiKey]).toEqual([[], "", "http://y/v1", "sk-1"]);
    expect(canSave(edited, false)).toBe(false);
    expect(canFetchModels(edited, false)).toBe(true);
    expect(canFetchModels({ ...edited, apiKey: " " }, false)).toBe(false);
  });

  it.each<[unknown, string[] | null, string]>([
    [[{ id: "m1" }, { id: "m2" }, { name: "no id" }, { id: "m1" }], ["m1", "m2"], ""],
    [[], [], "settings.llm.noModels"],
    [new Error("401 Unauthorized"), null, "401 Unauthorized"],
    [new Error("Endpoint returned status 401: Incorrect API key provided"), null, "Endpoint returned status 401: Incorrect API key provided"],
    [new Error("Endpoint returned status 404"), null, "settings.llm.notFound"],
  ])("fetches models: %j", async (answer, options, error) => {
    const core = recorder({
      fetch_custom_llm_models: () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
    });
    const found = await fetchModels(core.invoke, editConnection(openEndpointForm(null, null), { baseUrl: " http://h/v1 ", apiKey: " k " }));
    // The answer names the form's own texts, so it can be matched to the form later.
    expect(found).toEqual({ baseUrl: " http://h/v1 ", apiKey: " k ", modelOptions: options, error });
    expect(core.calls[0]).toEqual(["fetch_custom_llm_models", { baseUrl: "http://h/v1", apiKey: "k" }]);
  });

  it.each(["http127.0.0.1:8000/v1", "127.0.0.1:8000/v1", "ftp://h/v1", "http:///v1"])(
    "refuses the base URL %s before asking the core", async (baseUrl) => {
      const core = recorder({});
      const form = { ...openEndpointForm(stored, "sk-1"), baseUrl };
      expect((await fetchModels(core.invoke, form)).error).toBe("settings.llm.invalidBaseUrl");
      expect(await saveEndpoint(core.invoke, form)).toBe("settings.llm.invalidBaseUrl");
      expect(core.calls).toEqual([]);
    },
  );

  it("merges a fetch answer only into the form it was asked for", () => {
    const form = openEndpointForm(stored, "sk-1");
    const asked = { baseUrl: form.baseUrl, apiKey: form.apiKey };
    expect(applyModelsAnswer(form, { ...asked, apiKey: "sk-2", modelOptions: ["z"], error: "" })).toBe(form);
    const failed = applyModelsAnswer(form, { ...asked, modelOptions: null, error: "timeout" });
    expect([failed.modelOptions, failed.chatModel, failed.error, failed.touched]).toEqual([["a", "e"], "a", "timeout", true]);
    const empty = applyModelsAnswer(form, { ...asked, modelOptions: [], error: "settings.llm.noModels" });
    expect([empty.modelOptions, empty.chatModel, canSave(empty, false)]).toEqual([[], "", false]);
  });

  it("follows the stored endpoint until the form is changed", () => {
    const untouched = openEndpointForm(null, null);
    expect(followStoredEndpoint(untouched, stored, "sk-1")).toEqual(openEndpointForm(stored, "sk-1"));
    const chosen = chooseModel(openEndpointForm(stored, "sk-1"), "chatModel", "e");
    expect(followStoredEndpoint(chosen, null, null)).toBe(chosen);
    const typed = editConnection(untouched, { baseUrl: "http://typed/v1" });
    expect(followStoredEndpoint(typed, stored, "sk-1")).toBe(typed);
  });

  it("saves and clears through the core, showing its refusal", async () => {
    const core = recorder({ save_custom_llm_endpoint: (args) => {
      if (args?.endpoint && (args.endpoint as { chat_model: string }).chat_model === "bad") throw new Error("Custom LLM API key is required");
      return null;
    } });
    const form = { ...openEndpointForm(stored, " sk-1 "), baseUrl: " http://x/v1 " };
    expect(await saveEndpoint(core.invoke, form)).toBeNull();
    expect(core.calls[0]).toEqual(["save_custom_llm_endpoint", {
      endpoint: { base_url: "http://x/v1", chat_model: "a", multimodal_model: "a", embedding_model: "e" },
      customLlmApikey: "sk-1",
    }]);
    expect(await saveEndpoint(core.invoke, { ...form, chatModel: "bad" })).toBe("Custom LLM API key is required");
    expect(await saveEndpoint(core.invoke, { ...form, embeddingModel: "" })).toBe("settings.llm.missingModels");
    // The refusal names the field that is empty.
    expect(await saveEndpoint(core.invoke, { ...form, apiKey: "" })).toBe("settings.llm.missingKey");
    expect(await saveEndpoint(core.invoke, { ...form, baseUrl: " " })).toBe("settings.llm.missingUrl");
    expect(await saveEndpoint(core.invoke, { ...form, baseUrl: "", apiKey: " " })).toBe("settings.llm.missingConnection");
    expect((await fetchModels(core.invoke, { ...form, apiKey: "" })).error).toBe("settings.llm.missingKey");
    expect(await clearEndpoint(core.invoke)).toBeNull();
    expect(core.calls.at(-1)).toEqual(["save_custom_llm_endpoint", { endpoint: null, customLlmApikey: null }]);
  });
});
