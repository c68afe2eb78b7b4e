// What the three special result views show, as plain data: a re-read of an
// earlier result, a context receipt and a patent fetch.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';
import { asRecord, type Json } from '../toolEntry';

const textOf = (value: unknown): string => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const orDash = (value: unknown) => textOf(value) || '-';
const present = (value: unknown) => value !== undefined && value !== null && value !== '';

/** "Yes", "No" or "-", also read from the texts "true" and "false". */
export function yesNo(value: unknown, lang: UiLanguage): string {
  const flag = value === true || value === 'true' ? true : value === false || value === 'false' ? false : null;
  return flag === null ? '-' : t(flag ? 'panel.view.yes' : 'panel.view.no', lang);
}

const POINTER_ERRORS: Record<string, string> = {
  JSON_POINTER_NOT_FOUND: 'panel.reuse.error.pointerNotFound',
  JSON_POINTER_UNSUPPORTED_FOR_SOURCE_SHAPE: 'panel.reuse.error.pointerUnsupported',
  PRIMARY_PAYLOAD_NOT_STRUCTURED: 'panel.reuse.error.notStructured',
};

function readErrorText(error: unknown, lang: UiLanguage): string {
  const code = textOf(error) || textOf(asRecord(error).code);
  if (POINTER_ERRORS[code]) return t(POINTER_ERRORS[code], lang);
  if (textOf(error)) return textOf(error);
  const record = asRecord(error);
  return textOf(record.message) || (Object.keys(record).length > 0 ? JSON.stringify(error) : '');
}

export interface Tile {
  label: string;
  value: string;
}

export interface ResultReuseView {
  artifactRef: string;
  tiles: Tile[];
  appliedPointer: string | null;
  readError: string | null;
  nextStep: string | null;
  payload: unknown;
  excerpt: unknown;
}

export function resultReuseView(result: unknown, lang: UiLanguage): ResultReuseView {
  const r = asRecord(result);
  let size = '-';
  if (present(r.returned_items) || present(r.total_items)) size = `${orDash(r.returned_items)} / ${orDash(r.total_items)}`;
  else if (present(r.total_chars)) size = `${textOf(r.total_chars)} ${t('panel.view.chars', lang)}`;
  return {
    artifactRef: orDash(r.artifact_ref),
    tiles: [
      { label: t('panel.reuse.source', lang), value: orDash(r.source) },
      { label: t('panel.reuse.sourceShape', lang), value: orDash(r.source_shape) },
      { label: t('panel.view.jsonPointer', lang), value: yesNo(r.json_pointer_supported, lang) },
      { label: t('panel.reuse.size', lang), value: size },
    ],
    appliedPointer: textOf(r.json_pointer_applied) || null,
    readError: present(r.error) ? readErrorText(r.error, lang) || null : null,
    nextStep: textOf(r.preferred_followup) || null,
    payload: r.payload,
    excerpt: r.excerpt,
  };
}

export interface ContextReceiptView {
  toolName: string;
  artifactRef: string;
  tiles: Tile[];
  rows: { label: string; value: unknown }[];
  error: string | null;
  sections: { title: string; value: unknown }[];
}

const listOrNone = (value: unknown, lang: UiLanguage): unknown =>
  (Array.isArray(value) ? value.length > 0 : present(value) && !(typeof value === 'object' && Object.keys(value as Json).length === 0))
    ? value
    : t('panel.view.none', lang);

export function contextReceiptView(result: unknown, lang: UiLanguage): ContextReceiptView {
  const r = asRecord(result);
  const readSource = textOf(r.preferred_read_source) || textOf(r.raw_source);
  const sections: { title: string; value: unknown }[] = [];
  if (present(r.prompt_view)) sections.push({ title: t('panel.receipt.promptView', lang), value: r.prompt_view });
  else {
    if (present(r.derived)) sections.push({ title: t('panel.receipt.derived', lang), value: r.derived });
    if (present(r.raw_payload)) sections.push({ title: t('panel.receipt.rawPayload', lang), value: r.raw_payload });
    if (present(r.raw_excerpt)) sections.push({ title: t('panel.receipt.rawExcerpt', lang), value: r.raw_excerpt });
  }
  return {
    toolName: textOf(r.tool_name) || t('panel.receipt.unknownTool', lang),
    artifactRef: orDash(r.artifact_ref),
    tiles: [
      { label: t('panel.receipt.status', lang), value: orDash(r.status) },
      { label: t('panel.receipt.coverage', lang), value: orDash(r.coverage) },
      { label: t('panel.receipt.rawShape', lang), value: orDash(r.raw_shape) },
      { label: t('panel.receipt.continueWith', lang), value: `${readSource || '-'} / ${orDash(r.preferred_read_mode)}` },
    ],
    rows: [
      { label: t('panel.view.jsonPointer', lang), value: yesNo(r.json_pointer_supported, lang) },
      { label: t('panel.receipt.reusablePaths', lang), value: listOrNone(r.path_handles, lang) },
      { label: t('panel.receipt.outputFiles', lang), value: listOrNone(r.output_paths, lang) },
    ],
    error: present(r.error) ? readErrorText(r.error, lang) || null : null,
    sections,
  };
}

export interface PatentEntry {
  title: string;
  heading: string;
  line: string;
  url: string | null;
}

export interface PatentFetchView {
  tiles: Tile[];
  successful: PatentEntry[];
  failed: { key: string; message: string }[];
}

const numberOf = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : null;
};

export function patentFetchView(result: unknown, lang: UiLanguage): PatentFetchView {
  const r = asRecord(result);
  const list = (Array.isArray(r.results) ? r.results : Array.isArray(r.items) ? r.items : []).map(asRecord);
  const failedStatus = (item: Json) => textOf(item.status).toLowerCase() === 'failed';
  const successes = numberOf(r.success_count);
  const failures = numberOf(r.failed_count);
  const total = numberOf(r.total) ?? (successes !== null || failures !== null ? (successes ?? 0) + (failures ?? 0) : null);
  const successful = list
    .filter((item) => (present(item.status) ? !failedStatus(item) : item.success !== false))
    .slice(0, 3)
    .map((item) => {
      const source = textOf(item.source) || (present(item.paper_id) ? 'paper' : 'patent');
      const images = numberOf(item.images_count) ?? numberOf(item.doc_image_count) ?? 0;
      const url = textOf(item.url);
      return {
        heading: textOf(item.patent_number) || t('panel.patent.noNumber', lang),
        title: textOf(item.title),
        line: `${t('panel.patent.source', lang)}: ${source} | ${t('panel.patent.images', lang)}: ${images}`,
        url: /^https?:\/\//i.test(url) ? url : null,
      };
    });
  const failedList = list.some(failedStatus) ? list.filter(failedStatus) : (Array.isArray(r.failed_items) ? r.failed_items : []).map(asRecord);
  const failed = failedList.slice(0, 3).map((item) => ({
    key: ['input_key', 'source_doc_id', 'patent_number', 'paper_id', 'doc_uid'].map((key) => textOf(item[key])).find(Boolean) ?? '-',
    message: textOf(item.message) || textOf(item.status),
  }));
  return {
    tiles: [
      { label: t('panel.fact.total', lang), value: total === null ? '-' : String(total) },
      { label: t('panel.fact.success', lang), value: successes === null ? '-' : String(successes) },
      { label: t('panel.fact.failed', lang), value: failures === null ? '-' : String(failures) },
    ],
    successful,
    failed,
  };
}
