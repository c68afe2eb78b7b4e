// The viewers' loading texts and failure lines, and the failures the page words itself, in the page's language.
import type { UiLanguage } from "../frame/language";
import { t } from "../i18n/catalogue";
import { failureTextIn } from "../i18n/pageText";
import "../i18n/entries/coreLines";
import "../i18n/entries/preview";
import type { PreviewKind } from "./previewCommands";

export const pageLoadingText = (language: UiLanguage) => t("preview.loading", language);

export const viewerLoadingText = (kind: PreviewKind, language: UiLanguage) => t(`preview.loading.${kind}`, language);

/** The viewer's failure line: what failed, then why, in the page's language where the page says why. */
export const viewerFailureText = (kind: PreviewKind, language: UiLanguage, error: unknown) =>
  t(`preview.failed.${kind}`, language, { error: failureTextIn(error, language) });
