import { useEffect, useState } from "react";
import { invoke } from "../bridge/page";
import type { CustomLlmEndpoint } from "../composer/sendGate";
import type { UiLanguage } from "../frame/language";
import { catalogue, t } from "../i18n/catalogue";
import {
  canFetchModels, canSave, clearEndpoint, editConnection, fetchModels, openEndpointForm, saveEndpoint,
  type EndpointForm, type ModelRole,
} from "./llmEndpointDialog";

interface Props {
  open: boolean;
  endpoint: CustomLlmEndpoint | null;
  apiKey: string | null;
  uiLanguage: UiLanguage;
  onClose: () => void;
  onSaved: () => void;
}

const ROLES: [ModelRole, string][] = [
  ["chatModel", "settings.llm.chatModel"],
  ["multimodalModel", "settings.llm.multimodalModel"],
  ["embeddingModel", "settings.llm.embeddingModel"],
];

export function LlmEndpointDialog({ open, endpoint, apiKey, uiLanguage, onClose, onSaved }: Props) {
  const [form, setForm] = useState<EndpointForm>(() => openEndpointForm(endpoint, apiKey));
  const [showKey, setShowKey] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!open) return;
    setForm(openEndpointForm(endpoint, apiKey));
    setShowKey(false);
  }, [open, endpoint, apiKey]);
  if (!open) return null;

  const text = (key: string) => t(key, uiLanguage);
  // The core's own refusals are shown as they come.
  const errorText = form.error in catalogue ? text(form.error) : form.error;
  const finish = async (run: () => Promise<string | null>) => {
    setSaving(true);
    const error = await run();
    setSaving(false);
    if (error) return setForm((current) => ({ ...current, error }));
    onSaved();
    onClose();
  };

  return (
    <div className="dialog-backdrop" role="dialog" aria-modal="true" aria-label={text("settings.llm.title")}>
      <div className="dialog">
        <div className="dialog-title">
          <h3>{text("settings.llm.title")}</h3>
          <button aria-label={text("settings.llm.close")} onClick={onClose}>✕</button>
        </div>
        <p className="dialog-note">{text("settings.llm.note")}</p>
        <label>
          {text("settings.llm.baseUrl")}
          <input value={form.baseUrl} placeholder="https://api.example.com/v1"
            onChange={(e) => setForm(editConnection(form, { baseUrl: e.target.value }))} />
        </label>
        <label>
          {text("settings.llm.apiKey")}
          <span className="field-row">
            <input type={showKey ? "text" : "password"} value={form.apiKey} placeholder="sk-..."
              onChange={(e) => setForm(editConnection(form, { apiKey: e.target.value }))} />
            <button aria-label={text(showKey ? "settings.llm.hideKey" : "settings.llm.showKey")} onClick={() => setShowKey(!showKey)}>👁</button>
          </span>
        </label>
        <button disabled={!canFetchModels(form, fetching)} onClick={async () => {
          setFetching(true);
          const next = await fetchModels(invoke, form);
          setFetching(false);
          setForm(next);
        }}>
          {fetching ? text("settings.llm.fetching") : text("settings.llm.fetchModels")}
        </button>
        {form.modelOptions.length > 0
          ? ROLES.map(([role, label]) => (
              <label key={role}>
                {text(label)}
                <select value={form[role]} onChange={(e) => setForm({ ...form, [role]: e.target.value })}>
                  <option value="">{text("settings.llm.select")}</option>
                  {form.modelOptions.map((id) => <option key={id} value={id}>{id}</option>)}
                </select>
              </label>
            ))
          : null}
        {errorText ? <p className="dialog-error" role="alert">{errorText}</p> : null}
        <div className="dialog-footer">
          {endpoint ? <button disabled={saving} onClick={() => finish(() => clearEndpoint(invoke))}>{text("settings.llm.clear")}</button> : null}
          <button disabled={!canSave(form, saving)} onClick={() => finish(() => saveEndpoint(invoke, form))}>
            {saving ? text("settings.saving") : text("settings.llm.save")}
          </button>
        </div>
      </div>
    </div>
  );
}
