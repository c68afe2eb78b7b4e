// Failures the page words itself, as opposed to the reasons the core or a service gives, which are
// shown as they come (the core's fixed lines in the page's language, ui/src/errors/coreLines.ts).
import { wordedCoreLine } from '../errors/coreLines';
import { pageLanguage } from '../frame/pageLanguage';
import { t, type TextVars } from './catalogue';
import type { UiLanguage } from './types';

/** A text of the catalogue with its placeholders' values. */
export interface PageText {
  key: string;
  vars?: TextVars;
}

/**
 * A failure in the page's own words. Its message is in the language the page speaks when it fails;
 * what shows it later words it again in its own language (`failureTextIn`).
 */
export class PageTextError extends Error {
  readonly text: PageText;
  constructor(key: string, vars?: TextVars) {
    super(t(key, pageLanguage(), vars));
    this.text = vars ? { key, vars } : { key };
  }
}

/** The page's own words of a failure, if it is one of them. */
export const pageTextOf = (error: unknown): PageText | undefined => (error instanceof PageTextError ? error.text : undefined);

/**
 * A failure as text in `language`: the page's own words in that language, the core's lines too (also as
 * the `reason` the page's words carry), anything else as it came.
 */
export function failureTextIn(error: unknown, language: UiLanguage): string {
  if (error instanceof PageTextError) {
    const { key, vars } = error.text;
    const reason = vars?.reason;
    return t(key, language, typeof reason === 'string' ? { ...vars, reason: wordedCoreLine(reason, language) } : vars);
  }
  if (error instanceof Error) return wordedCoreLine(error.message, language);
  return wordedCoreLine(typeof error === 'string' ? error : String(error), language);
}
