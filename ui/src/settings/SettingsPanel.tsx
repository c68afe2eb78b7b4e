// The settings popover: language, colour mode, version, the account block
// with the usage, and the entries to the API key and LLM endpoint dialogs.
import { useEffect, useRef, useState, type ComponentType } from "react";
import { createPortal } from "react-dom";
import { invoke } from "../bridge/page";
import { hasUsableCustomEndpoint } from "../composer/sendGate";
import { useDismiss } from "../frame/dismiss";
import { DarkModeIcon, LightModeIcon, SettingsIcon, SystemModeIcon } from "../frame/icons";
import { UI_LANGUAGE_NAMES, UI_LANGUAGES, type UiLanguage } from "../frame/language";
import { useOstrelTheme } from "../frame/providers";
import type { ThemeMode } from "../frame/theme";
import { t } from "../i18n/catalogue";
import type { UsagePollState } from "../services/usagePoll";
import { AccountBlock } from "./AccountBlock";
import { accountBlockView, type AccountBlockInput } from "./accountBlock";
import { ApiKeyDialog } from "./ApiKeyDialog";
import type { ApiKeyActions } from "./apiKeyDialog";
import { LlmEndpointDialog } from "./LlmEndpointDialog";
import { ShortcutRecorder } from "./ShortcutRecorder";
import "./settings.css";
import type { PreferencesState } from "./preferences";
import { saveNickname } from "./preferences";
import { regionLabelKey, type AuthEnv } from "./region";
import { UserGuideButton } from "./UserGuideButton";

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

const NO_USAGE: UsagePollState = { usage: null, isLoading: false, error: null, lastUpdatedAt: null };

const MODES: [ThemeMode, ComponentType][] = [
  ["system", SystemModeIcon],
  ["light", LightModeIcon],
  ["dark", DarkModeIcon],
];

export function SettingsPanel(props: Props) {
  const { preferences, authEnv } = props;
  const lang = preferences.uiLanguage;
  const text = (key: string) => t(key, lang);
  const { themeMode, setThemeMode } = useOstrelTheme();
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
  const endpointSet = hasUsableCustomEndpoint(preferences.customLlmEndpoint, preferences.customLlmApikey,
    preferences.llmKeyFromEnvironment);

  return (
    <div ref={panel} className={props.collapsed ? "settings collapsed" : "settings"}>
      <div className="settings-entries">
        {props.collapsed ? (
          <button className="icon-button settings-entry-icon" title={text("settings.open")} aria-label={text("settings.open")}
            aria-expanded={open} onClick={() => setOpen(!open)}><SettingsIcon /></button>
        ) : (
          <button className="settings-entry" aria-expanded={open} onClick={() => setOpen(!open)}><SettingsIcon /> {text("settings.open")}</button>
        )}
        <UserGuideButton authEnv={authEnv} uiLanguage={lang} />
      </div>
      {open ? (
        <div className="settings-panel" role="dialog" aria-label={text("settings.open")}>
          <h4>{text("settings.language")}</h4>
          <div className="button-group">
            {UI_LANGUAGES.map((language) => (
              <button key={language} aria-pressed={language === lang} onClick={() => props.onLanguageChange(language)}>
                {UI_LANGUAGE_NAMES[language]}
              </button>
            ))}
          </div>
          <h4>{text("settings.colorMode")}</h4>
          <div className="button-group">
            {MODES.map(([mode, ModeIcon]) => (
              <button key={mode} aria-pressed={mode === themeMode} onClick={() => setThemeMode(mode)}>
                <ModeIcon /> {text(`settings.color.${mode}`)}
              </button>
            ))}
          </div>
          {props.withShortcutRecorder ? <ShortcutRecorder uiLanguage={lang} /> : null}
          <h4>{text("settings.version")}</h4>
          <p className="settings-version">{props.version}</p>
          <AccountBlock uiLanguage={lang} regionBadge={t(regionLabelKey(authEnv), lang)} usage={props.usage ?? NO_USAGE}
            view={accountBlockView({
              isLoggedIn: props.account?.isLoggedIn ?? false,
              userInfo: props.account?.userInfo ?? null,
              signInConfigured: props.account?.signInConfigured ?? false,
              quillopApiKey: preferences.quillopApiKey,
              quillopApiKeyUserInfo: preferences.quillopApiKeyUserInfo,
            })}
            onSignIn={() => props.account?.login()} onSignOut={() => props.account?.logout()}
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
          {props.apiKey ? (
            <button className="settings-llm-entry settings-api-key-entry" onClick={() => setApiKeyDialogOpen(true)}>
              {text(preferences.quillopApiKey ? "apiKey.entry.manage" : "apiKey.entry.use")}{" "}
              {preferences.quillopApiKey ? <span className="badge success">{text("apiKey.entry.configured")}</span> : null}
            </button>
          ) : null}
          <button className="settings-llm-entry" onClick={() => props.setEndpointDialogOpen(true)}>
            {text("settings.llm.entry")} {endpointSet ? <span className="badge success">{text("settings.llm.configured")}</span> : null}
          </button>
        </div>
      ) : null}
      {/* Drawn over the whole page, so the composer can open it whatever the sidebar shows. */}
      {createPortal(
        <LlmEndpointDialog open={props.endpointDialogOpen} endpoint={preferences.customLlmEndpoint}
          apiKey={preferences.customLlmApikey} keyFromEnvironment={preferences.llmKeyFromEnvironment}
          keyForThisRunOnly={preferences.llmKeyForThisRun} uiLanguage={lang}
          onClose={() => props.setEndpointDialogOpen(false)} onSaved={props.onEndpointSaved} />,
        document.body,
      )}
      {props.apiKey ? (
        <ApiKeyDialog open={apiKeyDialogOpen} storedKey={preferences.quillopApiKey} uiLanguage={lang}
          onClose={() => setApiKeyDialogOpen(false)} actions={props.apiKey.actions} apiKeyPageUrl={props.apiKey.pageUrl}
          openUrl={props.apiKey.openUrl} />
      ) : null}
    </div>
  );
}
