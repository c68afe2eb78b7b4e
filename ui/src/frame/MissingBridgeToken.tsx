import { t } from "../i18n/catalogue";
import { normalizeUiLanguage } from "./language";

/**
 * Shown instead of the chat when the page's address carries no bridge token:
 * nothing can reach the core then, so the page says what is missing and where
 * the right address comes from rather than waiting for sessions forever.
 */
export function MissingBridgeToken() {
  const lang = normalizeUiLanguage(typeof navigator === "undefined" ? "" : navigator.language);
  return (
    <div className="crash-card" role="alert">
      <h2>{t("frame.noToken.title", lang)}</h2>
      <p>{t("frame.noToken.text", lang)}</p>
      <pre>ostrel --headless</pre>
    </div>
  );
}
