// What the preview page reads from its address's query: the document it
// shows, the language it was opened in and whether the source button hides;
// and the language it speaks.
import { normalizeUiLanguage, type UiLanguage } from "../frame/language";

export interface PreviewRequest {
  documentId: string;
  uiLanguage: UiLanguage | null;
  hideSourceAction: boolean;
}

const LANGUAGES: readonly string[] = ["zh", "en", "ja"];

/** The preview request of a query string, or null when the page was opened without one. */
export function readPreviewRequest(search: string): PreviewRequest | null {
  const params = new URLSearchParams(search.startsWith("?") ? search.slice(1) : search);
  const view = params.get("view");
  if (view !== null && view !== "document-preview") return null;
  const documentId = (params.get("documentId") ?? "").trim();
  if (!documentId) return null;
  const language = params.get("uiLanguage");
  const hide = (params.get("hideSourceAction") ?? "").trim().toLowerCase();
  return {
    documentId,
    uiLanguage: language !== null && LANGUAGES.includes(language) ? (language as UiLanguage) : null,
    hideSourceAction: hide === "1" || hide === "true",
  };
}

/**
 * The page's language: the one it was opened in, else the one the main page speaks (a local file's
 * preview is opened without one), else the webview's.
 */
export function pageLanguageOf(request: PreviewRequest | null, mainPageLanguage: UiLanguage | null, navigatorLanguage: string): UiLanguage {
  return request?.uiLanguage ?? mainPageLanguage ?? normalizeUiLanguage(navigatorLanguage);
}
