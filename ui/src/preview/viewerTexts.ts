// The viewers' loading texts and failure lines, and the failures the page words itself, in the page's language.
import type { UiLanguage } from "../frame/language";
import { pageLanguage } from "../frame/pageLanguage";
import { t, type TextVars } from "../i18n/catalogue";
import "../i18n/entries/preview";

export type ViewerKind = "pdf" | "docx" | "pptx" | "spreadsheet" | "markdown" | "html";

/** A failure in the page's own words: its message is in the page's language; `errorMessage` gives it in any. */
export class PreviewTextError extends Error {
  constructor(
    readonly key: string,
    readonly vars?: TextVars,
  ) {
    super(t(key, pageLanguage(), vars));
  }
}

export function errorMessage(error: unknown, language: UiLanguage = "en"): string {
  if (error instanceof PreviewTextError) return t(error.key, language, error.vars);
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

export const pageLoadingText = (language: UiLanguage) => t("preview.loading", language);

export const viewerLoadingText = (kind: ViewerKind, language: UiLanguage) => t(`preview.loading.${kind}`, language);

/** The viewer's failure line: what failed, then why, in the page's language where the page says why. */
export const viewerFailureText = (kind: ViewerKind, language: UiLanguage, error: unknown) =>
  t(`preview.failed.${kind}`, language, { error: errorMessage(error, language) });
