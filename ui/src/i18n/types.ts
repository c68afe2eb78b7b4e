import type { LocalizedText } from '../frame/language';

export { UI_LANGUAGES, type LocalizedText, type UiLanguage } from '../frame/language';

export type TextEntries = Record<string, LocalizedText>;

/** Entries from [key, English, Chinese, Japanese] rows; a key given twice is a mistake. */
export function entriesFromRows(rows: [string, string, string, string][]): TextEntries {
  const entries: TextEntries = {};
  for (const [key, en, zh, ja] of rows) {
    if (key in entries) throw new Error(`Duplicate text key ${key}`);
    entries[key] = { en, zh, ja };
  }
  return entries;
}
