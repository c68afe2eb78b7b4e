export type UiLanguage = 'zh' | 'en' | 'ja';

export const UI_LANGUAGES: readonly UiLanguage[] = ['en', 'zh', 'ja'];

/** One user-facing text in every interface language. */
export interface LocalizedText {
  en: string;
  zh: string;
  ja: string;
}

export type TextEntries = Record<string, LocalizedText>;

/** A text that exists in one form only and reads the same in every language. */
export function sameInAll(text: string): LocalizedText {
  return { en: text, zh: text, ja: text };
}

/** Entries from [key, English, Chinese, Japanese] rows; a key given twice is a mistake. */
export function entriesFromRows(rows: [string, string, string, string][]): TextEntries {
  const entries: TextEntries = {};
  for (const [key, en, zh, ja] of rows) {
    if (key in entries) throw new Error(`Duplicate text key ${key}`);
    entries[key] = { en, zh, ja };
  }
  return entries;
}
