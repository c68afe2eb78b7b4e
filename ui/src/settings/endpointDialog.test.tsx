// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { buttonByText, click, render } from "../chat/components/testRender";
import type { CustomLlmEndpoint } from "../composer/sendGate";
import { createFakeCore, installFakeCore, removeFakeCore, until } from "../frame/fakeCore";
import type { UiLanguage } from "../i18n/types";
import { t } from "../i18n/catalogue";
import { LlmEndpointDialog } from "./LlmEndpointDialog";

const stored: CustomLlmEndpoint = { base_url: "http://old/v1", chat_model: "a", multimodal_model: "a", embedding_model: "e" };

function field(label: string): HTMLInputElement | HTMLSelectElement {
  const labelled = [...document.body.querySelectorAll("label")].find((l) => l.textContent === label);
  if (!labelled) throw new Error(`no field "${label}"`);
  return document.getElementById(labelled.htmlFor) as HTMLInputElement | HTMLSelectElement;
}

function edit(label: string, value: string) {
  const target = field(label);
  const prototype = target instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(target, value);
    target.dispatchEvent(new Event(target instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

describe("the LLM endpoint dialog", () => {
  let core: ReturnType<typeof createFakeCore>;
  let answerFetch: (models: { id: string }[]) => void;
  let failFetch: (error: Error) => void;
  let keySource: string | null;
  beforeEach(() => {
    keySource = "keyring";
    core = installFakeCore({
      fetch_custom_llm_models: () => new Promise((resolve, reject) => ((answerFetch = resolve), (failFetch = reject))),
      save_custom_llm_endpoint: () => null,
      get_custom_llm_key_source: () => keySource,
    });
  });
  afterEach(() => removeFakeCore(core));

  function dialog(props: { open?: boolean; endpoint?: CustomLlmEndpoint | null; apiKey?: string | null; keyFromEnvironment?: boolean; uiLanguage?: UiLanguage } = {}) {
    return (
      <LlmEndpointDialog open={props.open ?? true} endpoint={props.endpoint === undefined ? stored : props.endpoint}
        apiKey={props.apiKey === undefined ? "sk-old" : props.apiKey} keyFromEnvironment={props.keyFromEnvironment}
        uiLanguage={props.uiLanguage ?? "en"} onClose={() => {}} onSaved={() => {}} />
    );
  }
  const save = () => buttonByText(document.body, "Save");
  const options = () => [...document.body.querySelectorAll("select")].map((s) => [...s.options].map((o) => o.value).slice(1));

  it("drops a fetch answer for an address the user has changed meanwhile", async () => {
    const view = render(dialog());
    edit("Base URL", "http://new/v1");
    click(buttonByText(document.body, "Fetch Models"));
    await until(() => core.callsOf("fetch_custom_llm_models").length === 1, "the fetch");
    expect(core.callsOf("fetch_custom_llm_models")[0].args).toEqual({ baseUrl: "http://new/v1", apiKey: "sk-old" });

    edit("API Key", "sk-new");
    await act(async () => answerFetch([{ id: "stale-1" }, { id: "stale-2" }]));
    await until(() => buttonByText(document.body, "Fetch Models").disabled === false, "the fetch to end");
    expect([field("Base URL").value, field("API Key").value, options()]).toEqual(["http://new/v1", "sk-new", []]);
    expect(save().disabled).toBe(true);

    // Asked again for what the form now holds, the answer fills the options.
    click(buttonByText(document.body, "Fetch Models"));
    await until(() => core.callsOf("fetch_custom_llm_models").length === 2, "the second fetch");
    await act(async () => answerFetch([{ id: "m1" }, { id: "m2" }]));
    await until(() => options().length === 3, "the model selects");
    expect(options()[0]).toEqual(["m1", "m2"]);
    view.unmount();
  });

  it("keeps a choice made while a fetch runs and drops one the answer no longer offers", async () => {
    const view = render(dialog());
    click(buttonByText(document.body, "Fetch Models"));
    await until(() => core.callsOf("fetch_custom_llm_models").length === 1, "the fetch");
    edit("Chat Model", "e");
    await act(async () => answerFetch([{ id: "e" }, { id: "m2" }]));
    await until(() => options()[0]?.join() === "e,m2", "the fetched options");
    expect([field("Chat Model").value, field("Multimodal Model").value, field("Embedding Model").value]).toEqual(["e", "", "e"]);
    expect(save().disabled).toBe(true);
    edit("Multimodal Model", "m2");
    expect(save().disabled).toBe(false);
    view.unmount();
  });

  it("opened again during a fetch, starts afresh and ignores the late answer", async () => {
    const view = render(dialog());
    edit("Base URL", "http://new/v1");
    click(buttonByText(document.body, "Fetch Models"));
    await until(() => core.callsOf("fetch_custom_llm_models").length === 1, "the fetch");
    view.rerender(dialog({ open: false }));
    view.rerender(dialog());
    expect(buttonByText(document.body, "Fetch Models").disabled).toBe(false);
    edit("Base URL", "http://new/v1");
    await act(async () => answerFetch([{ id: "stale" }]));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect([options(), save().disabled]).toEqual([[], true]);
    view.unmount();
  });

  it("with LLM_API_KEY in the core, says so and fetches and saves without a key", async () => {
    const view = render(dialog({ endpoint: null, apiKey: null, keyFromEnvironment: true }));
    expect(document.body.textContent).toContain("LLM_API_KEY from the environment is used");
    edit("Base URL", "http://own/v1");
    click(buttonByText(document.body, "Fetch Models"));
    await until(() => core.callsOf("fetch_custom_llm_models").length === 1, "the fetch");
    expect(core.callsOf("fetch_custom_llm_models")[0].args).toEqual({ baseUrl: "http://own/v1", apiKey: "" });
    await act(async () => answerFetch([{ id: "m1" }]));
    await until(() => options().length === 3, "the model selects");
    for (const role of ["Chat Model", "Multimodal Model", "Embedding Model"]) edit(role, "m1");
    click(save());
    await until(() => core.callsOf("save_custom_llm_endpoint").length === 1, "the save");
    expect(core.callsOf("save_custom_llm_endpoint")[0].args).toEqual({
      endpoint: { base_url: "http://own/v1", chat_model: "m1", multimodal_model: "m1", embedding_model: "m1" },
      customLlmApikey: null,
    });
    view.unmount();

    const keyring = render(dialog());
    expect(document.body.textContent).toContain("The key is kept in the system keyring");
    keyring.unmount();
  });

  // The core's refusals of a fetch and of a save, as it words them: on a Chinese page in Chinese,
  // with the address, the server's words and the system's reason as they came.
  it("words the core's refusals of a fetch and a save in the page's language", async () => {
    const refusals = [
      ["Failed to fetch models: Nothing answered at 127.0.0.1:1: the connection was refused. Check that your model server is running there, or change the Base URL.",
        "获取模型列表失败：127.0.0.1:1 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或修改基础 URL。"],
      ["Endpoint returned status 401: Incorrect API key provided", "接口返回了状态 401：Incorrect API key provided"],
      ["Failed to fetch models: Connection reset by peer", "获取模型列表失败：Connection reset by peer"],
    ];
    let fetchRefusal: string | null = null;
    removeFakeCore(core);
    core = installFakeCore({
      fetch_custom_llm_models: () => (fetchRefusal ? Promise.reject(new Error(fetchRefusal)) : [{ id: "m1" }]),
      save_custom_llm_endpoint: () => Promise.reject(new Error(
        "Could not save the custom LLM API key in the system keyring: The name org.freedesktop.secrets was not provided")),
      get_custom_llm_key_source: () => null,
    });
    const shownError = () => document.body.querySelector(".dialog-error")?.textContent;
    const view = render(dialog({ uiLanguage: "zh" }));
    for (const [refusal, shown] of refusals) {
      fetchRefusal = refusal;
      click(buttonByText(document.body, t("settings.llm.fetchModels", "zh")));
      await until(() => shownError() === shown, `the fetch refusal ${shown}`);
    }
    fetchRefusal = null;
    click(buttonByText(document.body, t("settings.llm.fetchModels", "zh")));
    await until(() => options()[0]?.includes("m1") ?? false, "the fetched models");
    for (const role of ["chatModel", "multimodalModel", "embeddingModel"]) edit(t(`settings.llm.${role}`, "zh"), "m1");
    click(buttonByText(document.body, t("settings.llm.save", "zh")));
    await until(() => shownError() === "无法将自定义 LLM 的 API 密钥保存到系统密钥环：The name org.freedesktop.secrets was not provided", "the save refusal");
    view.unmount();
  });

  it("after a save whose key no keyring took, stays open and closes on Escape without asking to discard", async () => {
    keySource = "memory";
    // jsdom lays nothing out; the notice is scrolled into view in a real page.
    Element.prototype.scrollIntoView = () => {};
    let closed = 0;
    const view = render(
      <LlmEndpointDialog open endpoint={stored} apiKey={null} uiLanguage="en" onClose={() => (closed += 1)} onSaved={() => {}} />,
    );
    const escape = () => act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    const asked = () => document.body.querySelector('[role="alertdialog"]');
    edit("API Key", "sk-typed-again");
    click(buttonByText(document.body, "Fetch Models"));
    await until(() => core.callsOf("fetch_custom_llm_models").length === 1, "the fetch");
    await act(async () => answerFetch([{ id: "c" }, { id: "m" }, { id: "e" }]));
    await until(() => options().length === 3, "the model selects");
    for (const [role, id] of [["Chat Model", "c"], ["Multimodal Model", "m"], ["Embedding Model", "e"]]) edit(role, id);
    click(save());
    await until(() => document.body.querySelector('[role="status"]') !== null, "the notice of a key kept for this run");
    escape();
    expect(asked()).toBeNull();
    expect(closed).toBe(1);

    // A change made after the save is the user's again: Escape asks before throwing it away.
    edit("Chat Model", "m");
    escape();
    expect(asked()?.textContent).toContain("Discard your changes?");
    expect(closed).toBe(1);
    view.unmount();
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it("replaces the note of a save whose key no keyring took with the next result, and shows the note again after another such save", async () => {
    keySource = "memory";
    Element.prototype.scrollIntoView = () => {};
    const view = render(
      <LlmEndpointDialog open endpoint={stored} apiKey={null} uiLanguage="zh" onClose={() => {}} onSaved={() => {}} />,
    );
    const note = () => document.body.querySelector('[role="status"]')?.textContent ?? null;
    const shownError = () => document.body.querySelector('[role="alert"]')?.textContent ?? null;
    const fetchButton = () => buttonByText(document.body, t("settings.llm.fetchModels", "zh"));
    const saveButton = () => buttonByText(document.body, t("settings.llm.save", "zh"));
    edit(t("settings.llm.apiKey", "zh"), "sk-typed-again");
    click(fetchButton());
    await until(() => core.callsOf("fetch_custom_llm_models").length === 1, "the first fetch");
    await act(async () => answerFetch([{ id: "c" }]));
    await until(() => options().length === 3, "the model selects");
    for (const role of ["chatModel", "multimodalModel", "embeddingModel"]) edit(t(`settings.llm.${role}`, "zh"), "c");
    click(saveButton());
    await until(() => note() === t("settings.llm.keyForThisRun", "zh"), "the note of the key kept for this run");

    click(fetchButton());
    await until(() => core.callsOf("fetch_custom_llm_models").length === 2, "the second fetch");
    await act(async () => failFetch(new Error("Failed to fetch models: Nothing answered at old:80: the connection was refused. Check that your model server is running there, or change the Base URL.")));
    await until(() => shownError() !== null, "the failed fetch");
    expect(shownError()).toMatch(/^获取模型列表失败：/);
    expect(note()).toBeNull();

    // Another save that no keyring took says so again, in the failure's place.
    click(saveButton());
    await until(() => note() !== null, "the note of the second save");
    expect(shownError()).toBeNull();
    view.unmount();
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it("opened for a stored endpoint without its key, puts the focus in the key field", () => {
    const view = render(dialog({ apiKey: null }));
    expect(document.activeElement).toBe(field("API Key"));
    view.unmount();
  });

  it("keeps what the user typed when preferences reload, and fills a form still untouched", () => {
    const view = render(dialog({ endpoint: null, apiKey: null }));
    expect(field("Base URL").value).toBe("");
    // Preferences that arrive after the opening fill the untouched form.
    view.rerender(dialog());
    expect([field("Base URL").value, options()[0]]).toEqual(["http://old/v1", ["a", "e"]]);

    edit("Base URL", "http://typed/v1");
    view.rerender(dialog({ endpoint: { ...stored } }));
    view.rerender(dialog({ endpoint: { ...stored, base_url: "http://other/v1" } }));
    expect([field("Base URL").value, field("API Key").value, options()]).toEqual(["http://typed/v1", "sk-old", []]);
    view.unmount();
  });
});
