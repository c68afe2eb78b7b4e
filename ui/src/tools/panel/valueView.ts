// The rules of the structured value view: what is shown at once, what folds.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';
import { cut } from '../../text/cut';
import { asRecord, firstText } from '../toolEntry';

export const TEXT_LIMIT = 160;
export const ARRAY_LIMIT = 6;
export const FIELD_LIMIT = 8;
export const PILL_LIMIT = 28;
export const SNIPPET_LIMIT = 180;

export const isScalar = (value: unknown) => value === null || ['string', 'number', 'boolean'].includes(typeof value);

export const isHttpUrl = (value: string) => /^https?:\/\/\S+$/i.test(value.trim());

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  !!value && typeof value === 'object' && !Array.isArray(value);

/** Items drawn as numbered pills: every one a scalar of at most 28 characters. */
export function showsAsPills(items: unknown[]): boolean {
  return items.every((item) => isScalar(item) && [...String(item)].length <= PILL_LIMIT);
}

/** A value that starts folded behind its summary. */
export function isLargeValue(value: unknown): boolean {
  if (typeof value === 'string') return value.length > TEXT_LIMIT;
  if (Array.isArray(value)) return value.length > ARRAY_LIMIT || value.some((item) => !isScalar(item));
  if (isRecord(value)) return Object.keys(value).length > 4;
  return false;
}

/** The text on a folded value's button. */
export function foldedSummary(value: unknown, lang: UiLanguage): string {
  if (typeof value === 'string') {
    if (isHttpUrl(value)) {
      try {
        return new URL(value.trim()).hostname;
      } catch {
        return cut(value, 56);
      }
    }
    return cut(value, 56);
  }
  if (Array.isArray(value)) return t('panel.value.itemCount', lang, { n: value.length });
  return t('panel.value.fieldCount', lang, { n: Object.keys(asRecord(value)).length });
}

export interface RecordCard {
  id: string;
  title: string;
  snippet: string;
  link: string;
}

/** A nested record that reads as a card: it has an id, a title or a snippet. */
export function recordCard(value: Record<string, unknown>): RecordCard | null {
  const id = firstText(value, ['patent_id', 'id']) || (typeof value.id === 'number' ? String(value.id) : '');
  const title = firstText(value, ['title']);
  const snippet = firstText(value, ['snippet', 'abstract']);
  if (!id && !title && !snippet) return null;
  return { id, title, snippet: cut(snippet, SNIPPET_LIMIT), link: firstText(value, ['url', 'link']) };
}

/** The result as JSON indented by two spaces, or the reason it cannot be written. */
export function rawResultJson(result: unknown, lang: UiLanguage): { text: string; failed: boolean } {
  try {
    const text = JSON.stringify(result, null, 2);
    return { text: text ?? String(result), failed: false };
  } catch (error) {
    return { text: t('panel.raw.unwritable', lang, { error: error instanceof Error ? error.message : String(error) }), failed: true };
  }
}
