import { useEffect, useId, useRef, useState } from "react";
import { invoke } from "../bridge/page";
import type { CustomLlmEndpoint } from "../composer/sendGate";
import { useModalDialog } from "../frame/dismiss";
import { useDiscardChanges } from "../frame/DiscardChangesPrompt";
import { CloseIcon, EyeIcon } from "../frame/icons";
import type { UiLanguage } from "../frame/language";
import { wordedCoreLine } from "../errors/coreLines";
import { catalogue, t } from "../i18n/catalogue";
import "../i18n/entries/coreLines";
import {
  applyModelsAnswer, canFetchModels, canSave, chooseModel, clearEndpoint, editConnection, fetchModels, followStoredEndpoint,
  keyHeldForThisRun, openEndpointForm, saveEndpoint, type EndpointForm, type ModelRole,
} from "./llmEndpointDialog";

interface Props {
  open: boolean;
  endpoint: CustomLlmEndpoint | null;
  apiKey: string | null;
  /** No key is saved and the core has LLM_API_KEY: the key field may stay empty. */
  keyFromEnvironment?: boolean;
  /** No keyring took the saved key: the core holds it until the program ends. */
  keyForThisRunOnly?: boolean;
  uiLanguage: UiLanguage;
  onClose: () => void;
  onSaved: () => void;
}

const ROLES: [ModelRole, string][] = [
  ["chatModel", "settings.llm.chatModel"],
  ["multimodalModel", "settings.llm.multimodalModel"],
  ["embeddingModel", "settings.llm.embeddingModel"],
];

export function LlmEndpointDialog({ open, endpoint, apiKey, keyFromEnvironment = false, keyForThisRunOnly = false, uiLanguage, onClose, onSaved }: Props) {
  const [form, setForm] = useState<EndpointForm>(() => openEndpointForm(endpoint, apiKey));
  const [showKey, setShowKey] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [saving, setSaving] = useState(false);
  // Set by a save whose key no keyring took: the dialog stays open to say so.
  const [heldAfterSave, setHeldAfterSave] = useState(false);
  // A fetch or save answered since that note: the new result stands in its place.
  const [noteReplaced, setNoteReplaced] = useState(false);
  const notice = useRef<HTMLParagraphElement | null>(null);
  const fieldId = useId();
  // Each opening gets a new number; a fetch or save that outlives its opening
  // leaves the new one alone.
  const opening = useRef(0);
  useEffect(() => {
    if (!open) return;
    opening.current += 1;
    setForm(openEndpointForm(endpoint, apiKey));
    setShowKey(false);
    setFetching(false);
    setSaving(false);
    setHeldAfterSave(false);
    setNoteReplaced(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only an opening resets; later preferences go through the next effect
  }, [open]);
  useEffect(() => {
    if (open) setForm((current) => followStoredEndpoint(current, endpoint, apiKey));
  }, [open, endpoint, apiKey]);
  const showHeldNotice = open && !noteReplaced && (heldAfterSave || (keyForThisRunOnly && !!endpoint));
  useEffect(() => {
    if (showHeldNotice) notice.current?.scrollIntoView({ block: "nearest" });
  }, [showHeldNotice, heldAfterSave]);
  const box = useRef<HTMLDivElement | null>(null);
  const discard = useDiscardChanges(open && form.touched && !saving, uiLanguage, onClose);
  useModalDialog(box, open, onClose, discard.options);
  // A stored endpoint whose key did not outlive the last run: the key field is where the user goes.
  const keyInput = useRef<HTMLInputElement | null>(null);
  const keyMissing = open && !!endpoint && !(apiKey ?? "").trim() && !keyFromEnvironment;
  useEffect(() => {
    if (keyMissing) keyInput.current?.focus();
  }, [keyMissing]);
  if (!open) return null;

  const text = (key: string) => t(key, uiLanguage);
  // The page's own refusals are catalogue keys; the core's fixed ones are worded in the page's language too.
  const errorText = form.error in catalogue ? text(form.error) : wordedCoreLine(form.error, uiLanguage);
  const finish = async (run: () => Promise<string | null>, typedKey = false) => {
    const started = opening.current;
    setSaving(true);
    const error = await run();
    if (!error) onSaved();
    const held = !error && typedKey && (await keyHeldForThisRun(invoke));
    if (opening.current !== started) return;
    setSaving(false);
    setNoteReplaced(!held);
    if (error) return setForm((current) => ({ ...current, error }));
    // What was saved is the dialog's new starting point: closing it now discards nothing, and
    // the refusal of an earlier fetch or save no longer stands.
    setForm((current) => ({ ...current, error: "", touched: false }));
    // Saved, but the key lasts only until the program ends: the user reads that first.
    if (held) return setHeldAfterSave(true);
    onClose();
  };
  const fetchOptions = async () => {
    const started = opening.current;
    setFetching(true);
    const answer = await fetchModels(invoke, form, keyFromEnvironment);
    if (opening.current !== started) return;
    setFetching(false);
    setNoteReplaced(true);
    setForm((current) => applyModelsAnswer(current, answer));
  };

  return (
    <div className="dialog-backdrop" role="dialog" aria-modal="true" aria-label={text("settings.llm.title")}>
      <div ref={box} className="dialog endpoint-dialog">
        <div className="dialog-title">
          <h3>{text("settings.llm.title")}</h3>
          <button className="icon-button" aria-label={text("settings.llm.close")} onClick={onClose}><CloseIcon size={14} /></button>
        </div>
        {showHeldNotice ? (
          <p ref={notice} className="dialog-notice endpoint-key-for-this-run" role="status">{text("settings.llm.keyForThisRun")}</p>
        ) : null}
        <p className="dialog-note">{text("settings.llm.note")}</p>
        <div className="field">
          <label htmlFor={`${fieldId}-url`}>{text("settings.llm.baseUrl")}</label>
          <input id={`${fieldId}-url`} value={form.baseUrl} placeholder="https://api.example.com/v1"
            onChange={(e) => {
              const baseUrl = e.target.value;
              setForm((current) => editConnection(current, { baseUrl }));
            }} />
        </div>
        <div className="field">
          <label htmlFor={`${fieldId}-key`}>{text("settings.llm.apiKey")}</label>
          <span className="field-row">
            <input id={`${fieldId}-key`} ref={keyInput} type={showKey ? "text" : "password"} value={form.apiKey}
              placeholder={keyFromEnvironment ? "LLM_API_KEY" : "sk-..."} aria-describedby={`${fieldId}-key-source`}
              onChange={(e) => {
                const key = e.target.value;
                setForm((current) => editConnection(current, { apiKey: key }));
              }} />
            <button className="icon-button" aria-label={text(showKey ? "settings.llm.hideKey" : "settings.llm.showKey")}
              onClick={() => setShowKey(!showKey)}><EyeIcon crossed={showKey} /></button>
          </span>
          <p className="field-note" id={`${fieldId}-key-source`}>
            {text(keyFromEnvironment && form.apiKey.trim() === "" ? "settings.llm.keyFromEnvironment" : "settings.llm.keyInKeyring")}
          </p>
        </div>
        <button className="fetch-models" disabled={!canFetchModels(form, fetching, keyFromEnvironment)} onClick={() => void fetchOptions()}>
          {fetching ? <><span className="spinner" /> {text("settings.llm.fetching")}</> : text("settings.llm.fetchModels")}
        </button>
        {form.modelOptions.length > 0
          ? ROLES.map(([role, label]) => (
              <div key={role} className="field">
                <label htmlFor={`${fieldId}-${role}`}>{text(label)}</label>
                <select id={`${fieldId}-${role}`} value={form[role]} onChange={(e) => {
                  const id = e.target.value;
                  setForm((current) => chooseModel(current, role, id));
                }}>
                  <option value="">{text("settings.llm.select")}</option>
                  {form.modelOptions.map((id) => <option key={id} value={id}>{id}</option>)}
                </select>
              </div>
            ))
          : null}
        {errorText ? <p className="dialog-error" role="alert">{errorText}</p> : null}
        <div className="dialog-footer">
          {endpoint ? <button disabled={saving} onClick={() => finish(() => clearEndpoint(invoke))}>{text("settings.llm.clear")}</button> : null}
          <button className="primary" disabled={!canSave(form, saving)} onClick={() => finish(() => saveEndpoint(invoke, form, keyFromEnvironment), form.apiKey.trim() !== "")}>
            {saving ? <><span className="spinner" /> {text("settings.saving")}</> : text("settings.llm.save")}
          </button>
        </div>
        {discard.prompt}
      </div>
    </div>
  );
}
