import { Component, type ErrorInfo, type ReactNode } from "react";
import { t } from "../i18n/catalogue";
import { normalizeUiLanguage } from "./language";

interface State {
  error: Error | null;
}

/** Replaces the whole page with a card when rendering fails anywhere below. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("UI crashed:", error, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    const lang = normalizeUiLanguage(typeof navigator === "undefined" ? "" : navigator.language);
    return (
      <div className="crash-card">
        <h2>{t("frame.crashTitle", lang)}</h2>
        <p>{t("frame.crashText", lang)}</p>
        {this.state.error.message ? <pre>{this.state.error.message}</pre> : null}
      </div>
    );
  }
}
