import { loadCoreLineTexts, wordedCoreLine } from '../errors/coreLines';
import { failureText } from '../errors/failureText';
import { failureTextIn, PageTextError } from '../i18n/pageText';
import type { UiLanguage } from '../i18n/types';

/**
 * The inline error for a failure: its text, or the `message` of a JSON object inside it
 * (from the first "{" to the last "}"); an empty text gives the fallback.
 */
export function failureMessage(error: unknown, fallback: string): string {
  const text = failureText(error).trim();
  if (!text) return fallback;
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  if (start >= 0 && end > start) {
    try {
      const parsed: unknown = JSON.parse(text.slice(start, end + 1));
      const message = parsed && typeof parsed === 'object' ? (parsed as { message?: unknown }).message : undefined;
      if (typeof message === 'string' && message.trim()) return message.trim();
    } catch {
      // not JSON: the text itself
    }
  }
  return text;
}

/** The inline error in the page's language: the page's own words, else failureMessage's text with the core's lines worded. */
export async function wordedFailureMessage(error: unknown, fallback: string, lang: UiLanguage): Promise<string> {
  if (error instanceof PageTextError) return failureTextIn(error, lang);
  await loadCoreLineTexts().catch(() => {});
  return wordedCoreLine(failureMessage(error, fallback), lang);
}
