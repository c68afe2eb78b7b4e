// The empty session's greeting: logo, three promises and the suggestion chips (the composer follows it).
import type { ReactNode } from "react";
import { t } from "../i18n/catalogue";
import { LinkIcon, LockIcon, WorkFolderIcon } from "./icons";
import type { UiLanguage } from "./language";
import { useOstrelTheme } from "./providers";
import { suggestionRows } from "./welcome";

const CARDS: readonly [icon: ReactNode, key: string][] = [
  [<LockIcon />, "welcome.privacy"],
  [<WorkFolderIcon />, "welcome.workspace"],
  [<LinkIcon />, "welcome.evidence"],
];
const ROW_SECONDS = [28, 34];
const COPIES = 3;

function Logo() {
  const { resolvedTheme } = useOstrelTheme();
  const ink = resolvedTheme === "dark" ? "#ffffff" : "#0764E9";
  return (
    <svg className={`welcome-logo ${resolvedTheme}`} width="56" height="56" viewBox="0 0 56 56" aria-hidden>
      <circle cx="28" cy="28" r="24" fill="none" stroke={ink} strokeWidth="4" />
      <circle cx="28" cy="28" r="9" fill={ink} />
    </svg>
  );
}

export interface WelcomeScreenProps {
  uiLanguage: UiLanguage;
  onSuggestionClick: (text: string) => void;
}

export function WelcomeScreen({ uiLanguage, onSuggestionClick }: WelcomeScreenProps) {
  const say = (key: string) => t(key, uiLanguage);
  return (
    <div className="welcome-screen">
      <div className="welcome-head">
        <Logo />
        <h1>{say("welcome.greeting")}</h1>
        <p>{say("welcome.subtitle")}</p>
      </div>
      <div className="welcome-cards">
        {CARDS.map(([icon, key]) => (
          <div key={key} className="welcome-card">
            <span className="welcome-card-icon" aria-hidden>{icon}</span>
            <strong>{say(`${key}.title`)}</strong>
            <span>{say(`${key}.text`)}</span>
          </div>
        ))}
      </div>
      <div className="welcome-suggestions">
        <h2>{say("welcome.tryThese")}</h2>
        {suggestionRows(uiLanguage).map((row, rowIndex) => (
          <div key={rowIndex} className="suggestion-row">
            {/* Three copies scroll by one third per cycle, so the line never shows a gap; only the first is read out. */}
            <div className="suggestion-track" style={{ animationDuration: `${ROW_SECONDS[rowIndex]}s` }}>
              {Array.from({ length: COPIES }, (_, copy) =>
                row.map((text) => (
                  <button key={`${copy}-${text}`} type="button" className="suggestion-chip" aria-hidden={copy > 0 || undefined}
                    tabIndex={copy > 0 ? -1 : undefined} onClick={() => onSuggestionClick(text)}>
                    {text}
                  </button>
                )),
              )}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
