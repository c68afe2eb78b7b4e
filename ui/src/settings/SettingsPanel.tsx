// The settings entry and its popover (language, colour mode, version, the
// account block with the usage, and the entries to the API key and LLM
// endpoint dialogs). The popover's content and each dialog are chunks of their
// own, fetched on the first opening (the popover's as soon as the pointer or
// the focus reaches the entry); once there they stay mounted.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { invoke } from "../bridge/page";
import { hasUsableCustomEndpoint } from "../composer/sendGate";
import { useDismiss } from "../frame/dismiss";
import { SettingsIcon } from "../frame/icons";
import type { UiLanguage } from "../frame/language";
import { lazyModule } from "../frame/lazyModule";
import { t } from "../i18n/catalogue";
import type { UsagePollState } from "../services/usagePoll";
import type { AccountBlockInput } from "./accountBlock";
import type { ApiKeyActions } from "./apiKeyDialog";
import "./settings.css";
import type { PreferencesState } from "./preferences";
import { saveNickname } from "./preferences";
import type { AuthEnv } from "./region";
import { UserGuideButton } from "./UserGuideButton";

const usePopoverModule = lazyModule(() => import("./SettingsPopover"), "settings");
const useEndpointDialogModule = lazyModule(() => import("./LlmEndpointDialog"), "LLM endpoint dialog");
const useApiKeyDialogModule = lazyModule(() => import("./ApiKeyDialog"), "API key dialog");
const preloadPopover = () => void usePopoverModule.preload();

interface Props {
  preferences: PreferencesState;
  authEnv: AuthEnv;
  version: string;
  /** In the collapsed sidebar the entry is an icon alone. */
  collapsed: boolean;
  onLanguageChange: (language: UiLanguage) => void;
  onNicknameSaved: (name: string) => void;
  onEndpointSaved: () => void;
  /** Opened from elsewhere (the composer's send gate). */
  endpointDialogOpen: boolean;
  setEndpointDialogOpen: (open: boolean) => void;
  /** The sign-in state the account block shows; absent, the block is the nickname alone. */
  account?: Omit<AccountBlockInput, "quillopApiKey" | "quillopApiKeyUserInfo"> & { login(): void; logout(): void };
  usage?: UsagePollState;
  /** The API key dialog's work; absent where the region has no account service. */
  apiKey?: { actions: ApiKeyActions; pageUrl: () => Promise<string>; openUrl: (url: string) => void };
  /** Inside the global shortcut provider: the recorder shows. */
  withShortcutRecorder?: boolean;
}

export function SettingsPanel(props: Props) {
  const { preferences, authEnv } = props;
  const lang = preferences.uiLanguage;
  const text = (key: string) => t(key, lang);
  const [open, setOpen] = useState(false);
  const [apiKeyDialogOpen, setApiKeyDialogOpen] = useState(false);
  const [nickname, setNickname] = useState(preferences.nickname);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  // The name being sent, or sent and not yet in the preferences: Enter
  // followed by leaving the field saves it once.
  const sending = useRef<string | null>(null);
  const panel = useRef<HTMLDivElement | null>(null);
  useDismiss(panel, open, () => setOpen(false));
  useEffect(() => {
    sending.current = null;
    setNickname(preferences.nickname);
  }, [preferences.nickname]);

  const save = async () => {
    const trimmed = nickname.trim();
    if (!trimmed) {
      setNickname(preferences.nickname);
      setError("");
      return;
    }
    if (trimmed === preferences.nickname.trim()) return setError("");
    if (trimmed === sending.current) return;
    sending.current = trimmed;
    setSaving(true);
    try {
      const saved = await saveNickname(invoke, trimmed);
      if (saved) props.onNicknameSaved(saved);
    } catch (failure) {
      if (sending.current === trimmed) sending.current = null;
      console.error("Failed to save nickname from settings:", failure);
      setError(text("settings.nicknameFailed"));
    } finally {
      setSaving(false);
    }
  };
  const Popover = usePopoverModule(open, () => setOpen(false));
  const EndpointDialog = useEndpointDialogModule(props.endpointDialogOpen, () => props.setEndpointDialogOpen(false));
  const KeyDialog = useApiKeyDialogModule(apiKeyDialogOpen, () => setApiKeyDialogOpen(false));
  // The popover is open: its dialogs are one press away.
  useEffect(() => {
    if (!open) return;
    void useEndpointDialogModule.preload();
    if (props.apiKey) void useApiKeyDialogModule.preload();
  }, [open, props.apiKey]);
  const endpointSet = hasUsableCustomEndpoint(preferences.customLlmEndpoint, preferences.customLlmApikey,
    preferences.llmKeyFromEnvironment);

  return (
    <div ref={panel} className={props.collapsed ? "settings collapsed" : "settings"}>
      <div className="settings-entries">
        {props.collapsed ? (
          <button className="icon-button settings-entry-icon" title={text("settings.open")} aria-label={text("settings.open")}
            aria-expanded={open} onPointerEnter={preloadPopover} onFocus={preloadPopover}
            onClick={() => setOpen(!open)}><SettingsIcon /></button>
        ) : (
          <button className="settings-entry" aria-expanded={open} onPointerEnter={preloadPopover}
            onFocus={preloadPopover} onClick={() => setOpen(!open)}><SettingsIcon /> {text("settings.open")}</button>
        )}
        <UserGuideButton authEnv={authEnv} uiLanguage={lang} />
      </div>
      {open && Popover ? (
        <Popover.SettingsPopover preferences={preferences} authEnv={authEnv} version={props.version} account={props.account}
          usage={props.usage} withShortcutRecorder={props.withShortcutRecorder} withApiKey={Boolean(props.apiKey)}
          endpointSet={endpointSet} onLanguageChange={props.onLanguageChange}
          onOpenApiKey={() => setApiKeyDialogOpen(true)} onOpenEndpoint={() => props.setEndpointDialogOpen(true)}
          nicknameField={
            <>
              <input className="settings-nickname" value={nickname} placeholder={text("settings.nicknamePlaceholder")}
                onChange={(e) => { setNickname(e.target.value); setError(""); }}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void save();
                  if (e.key === "Escape") { setNickname(preferences.nickname); setError(""); }
                }}
                onBlur={() => void save()} />
              {saving ? <p className="muted">{text("settings.saving")}</p> : null}
              {error ? <p className="field-error">{error}</p> : null}
            </>
          } />
      ) : null}
      {/* Drawn over the whole page, so the composer can open it whatever the sidebar shows. */}
      {EndpointDialog ? createPortal(
        <EndpointDialog.LlmEndpointDialog open={props.endpointDialogOpen} endpoint={preferences.customLlmEndpoint}
          apiKey={preferences.customLlmApikey} keyFromEnvironment={preferences.llmKeyFromEnvironment}
          keyForThisRunOnly={preferences.llmKeyForThisRun} uiLanguage={lang}
          onClose={() => props.setEndpointDialogOpen(false)} onSaved={props.onEndpointSaved} />,
        document.body,
      ) : null}
      {props.apiKey && KeyDialog ? (
        <KeyDialog.ApiKeyDialog open={apiKeyDialogOpen} storedKey={preferences.quillopApiKey} uiLanguage={lang}
          onClose={() => setApiKeyDialogOpen(false)} actions={props.apiKey.actions} apiKeyPageUrl={props.apiKey.pageUrl}
          openUrl={props.apiKey.openUrl} />
      ) : null}
    </div>
  );
}
