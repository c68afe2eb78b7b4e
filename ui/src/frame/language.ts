// The interface language and the three-language text records every
// user-facing text is written as.

export type UiLanguage = "zh" | "en" | "ja";

export type LocalizedText = Readonly<Record<UiLanguage, string>>;

export const UI_LANGUAGES: readonly UiLanguage[] = ["zh", "en", "ja"];

export const UI_LANGUAGE_NAMES: LocalizedText = { zh: "中文", en: "English", ja: "日本語" };

export const UI_LANGUAGE_LOCALES: LocalizedText = { zh: "zh-CN", en: "en-US", ja: "ja-JP" };

/** Any language tag to an interface language; unknown tags are English. */
export function normalizeUiLanguage(tag: string | null | undefined): UiLanguage {
  const lower = (tag ?? "").trim().toLowerCase();
  if (lower.startsWith("zh")) return "zh";
  if (lower.startsWith("ja")) return "ja";
  return "en";
}

export function pickText(language: UiLanguage, text: LocalizedText): string {
  return text[language];
}
