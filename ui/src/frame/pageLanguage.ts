// The language the page speaks, for the texts it makes outside its components (a call that
// failed, a preview tab the browser blocked). The main page also keeps it in local storage for
// the preview pages of its origin: a local file's preview is opened without a language of its
// own and speaks the main page's.
import { normalizeUiLanguage, UI_LANGUAGES, type UiLanguage } from "./language";
import type { KeyValueStorage } from "./theme";

export const PAGE_LANGUAGE_STORAGE_KEY = "ostrel.ui.language";

let current: UiLanguage = normalizeUiLanguage(typeof navigator === "undefined" ? "" : navigator.language);

export const pageLanguage = (): UiLanguage => current;

/** Takes the page's language; given a storage, also keeps it there for the preview pages. */
export function setPageLanguage(language: UiLanguage, storage?: KeyValueStorage | null): void {
  current = language;
  try {
    storage?.setItem(PAGE_LANGUAGE_STORAGE_KEY, language);
  } catch {
    // Without storage a preview page takes its webview's language.
  }
}

/** The language the main page last kept, or null. */
export function storedPageLanguage(storage: KeyValueStorage | null): UiLanguage | null {
  try {
    const stored = storage?.getItem(PAGE_LANGUAGE_STORAGE_KEY);
    return UI_LANGUAGES.find((language) => language === stored) ?? null;
  } catch {
    return null;
  }
}
