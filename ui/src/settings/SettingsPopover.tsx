// The settings popover's content (language, colour mode, shortcut, version, the
// account block with the usage, the entries to the API key and LLM endpoint
// dialogs), a chunk of its own fetched when the popover first opens. The
// nickname field's state stays with the settings panel, which outlives it.
import type { ComponentType, ReactNode } from "react";
import { DarkModeIcon, LightModeIcon, SystemModeIcon } from "../frame/icons";
import { UI_LANGUAGE_NAMES, UI_LANGUAGES, type UiLanguage } from "../frame/language";
import { useOstrelTheme } from "../frame/providers";
import type { ThemeMode } from "../frame/theme";
import { t } from "../i18n/catalogue";
import "../i18n/entries/auth";
import type { UsagePollState } from "../services/usagePoll";
import { AccountBlock } from "./AccountBlock";
import { accountBlockView, type AccountBlockInput } from "./accountBlock";
import type { PreferencesState } from "./preferences";
import { regionLabelKey, type AuthEnv } from "./region";
import { ShortcutRecorder } from "./ShortcutRecorder";

const NO_USAGE: UsagePollState = { usage: null, isLoading: false, error: null, lastUpdatedAt: null };

const MODES: [ThemeMode, ComponentType][] = [
  ["system", SystemModeIcon],
  ["light", LightModeIcon],
  ["dark", DarkModeIcon],
];

export interface SettingsPopoverProps {
  preferences: PreferencesState;
  authEnv: AuthEnv;
  version: string;
  account?: Omit<AccountBlockInput, "quillopApiKey" | "quillopApiKeyUserInfo"> & { login(): void; logout(): void };
  usage?: UsagePollState;
  withShortcutRecorder?: boolean;
  /** Whether the region has an account service, so the API key entry shows. */
  withApiKey: boolean;
  endpointSet: boolean;
  nicknameField: ReactNode;
  onLanguageChange: (language: UiLanguage) => void;
  onOpenApiKey: () => void;
  onOpenEndpoint: () => void;
}

export function SettingsPopover(props: SettingsPopoverProps) {
  const { preferences, authEnv } = props;
  const lang = preferences.uiLanguage;
  const text = (key: string) => t(key, lang);
  const { themeMode, setThemeMode } = useOstrelTheme();
  return (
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
        nicknameField={props.nicknameField} />
      {props.withApiKey ? (
        <button className="settings-llm-entry settings-api-key-entry" onClick={props.onOpenApiKey}>
          {text(preferences.quillopApiKey ? "apiKey.entry.manage" : "apiKey.entry.use")}{" "}
          {preferences.quillopApiKey ? <span className="badge success">{text("apiKey.entry.configured")}</span> : null}
        </button>
      ) : null}
      <button className="settings-llm-entry" onClick={props.onOpenEndpoint}>
        {text("settings.llm.entry")} {props.endpointSet ? <span className="badge success">{text("settings.llm.configured")}</span> : null}
      </button>
    </div>
  );
}
