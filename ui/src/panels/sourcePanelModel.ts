// What the source reference panel shows for one marker: the core's stored
// detail, completed from the answer's own sources list, as plain values.
import { t } from '../i18n/catalogue';
import '../i18n/entries/sourcePanel';
import type { UiLanguage } from '../i18n/types';
import { checked } from '../drawers/schemaCheck';
import type { SourceReferenceDetail } from '../generated/records';
import { SourceReferenceDetailSchema } from '../generated/recordSchemas';
import { normalizeSourceMarkerId, parseSourceEntries, type SourceEntry } from '../render/sourceMarkers';
import { isHttpUrl } from '../tools/panel/valueView';

export type { SourceReferenceDetail };

/** The reply read as a detail (null for none); a reply of another shape is refused with the reason. */
export function checkedSourceDetail(reply: unknown): SourceReferenceDetail | null {
  return reply === null || reply === undefined ? null : checked(SourceReferenceDetailSchema, reply, 'source reference detail');
}

export interface RedirectNotice {
  from: string;
  to: string;
}

/** The marker id the panel works with: normalised, else the trimmed id in capitals. */
export function panelSourceId(sourceId: string): string {
  return normalizeSourceMarkerId(sourceId) ?? sourceId.trim().toUpperCase();
}

const PLACEHOLDERS = new Set(['未标注', 'n/a', 'na', 'null', 'undefined', 'none', '-']);

/** The trimmed text, or undefined for a value that is no text, blank or a placeholder. */
export function presentText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  return text === '' || PLACEHOLDERS.has(text.toLowerCase()) ? undefined : text;
}

/** The answer's own entry for the marker (its sources list first, else the line citing it). */
export function inlineSourceEntry(contextText: string, id: string): SourceEntry | null {
  return parseSourceEntries(contextText).get(id) ?? null;
}

export interface SourcePanelInput {
  id: string;
  detail: SourceReferenceDetail | null;
  inline: SourceEntry | null;
  loading: boolean;
  loadError: string | null;
  advancedOpen: boolean;
  autoResolveIntermediate: boolean;
  canNavigate: boolean;
  redirectNotice: RedirectNotice | null;
  lang: UiLanguage;
}

export interface SourcePanelModel {
  panelTitle: string;
  panelSubtitle: string;
  /** The hint to click a marker; none once a marker was clicked and its source is shown. */
  introText: string | null;
  loadingText: string | null;
  loadErrorText: string | null;
  autoRedirectNoticeText: string | null;
  core: {
    title: string | undefined;
    targetSectionTitle: string;
    openTargetLabel: string;
    target: string | undefined;
    evidenceHeading: string;
    evidenceSummary: string | undefined;
    locatorHeading: string;
    locator: string | undefined;
  } | null;
  intermediateNotice: { title: string; bodyLines: string[]; actions: { id: string; label: string; disabled: boolean }[] } | null;
  advancedSection: { title: string; open: boolean; fields: { label: string; value: string }[] } | null;
  missingState: { title: string; bodyLines: string[] } | null;
}

function relatedIds(detail: SourceReferenceDetail | null): string[] {
  const ids: string[] = [];
  for (const raw of detail?.related_source_ids ?? []) {
    const id = typeof raw === 'string' ? panelSourceId(raw) : '';
    if (id && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

export function buildSourcePanelModel(input: SourcePanelInput): SourcePanelModel {
  const { id, detail, inline, lang } = input;
  const intermediate = detail?.is_intermediate === true;
  const related = intermediate ? relatedIds(detail) : [];
  const identifier = presentText(detail?.patent_number) ?? presentText(detail?.source_id) ?? presentText(inline?.sourceId);
  const title = intermediate
    ? t('source.core.intermediateTitle', lang)
    : presentText(detail?.source_title) ?? presentText(inline?.title) ?? identifier;
  const type = intermediate
    ? t('source.core.intermediateType', lang)
    : presentText(detail?.source_type) ?? presentText(inline?.sourceType);
  const summary = intermediate
    ? t(related.length > 0 ? 'source.core.switching' : 'source.core.notEvidence', lang)
    : presentText(detail?.claim) ?? presentText(inline?.raw);
  const target = presentText(detail?.url_or_path) ?? presentText(inline?.url);
  const locator = presentText(detail?.locator) ?? presentText(inline?.locator);
  const known = detail !== null || inline !== null;

  const core =
    known && (title || target || summary || locator)
      ? {
          title,
          targetSectionTitle: t(target && isHttpUrl(target) ? 'source.core.link' : 'source.core.file', lang),
          openTargetLabel: t('source.core.open', lang),
          target,
          evidenceHeading: t('source.core.summary', lang),
          evidenceSummary: summary,
          locatorHeading: t('source.core.locator', lang),
          locator,
        }
      : null;

  let intermediateNotice: SourcePanelModel['intermediateNotice'] = null;
  if (intermediate && related.length === 0) {
    intermediateNotice = { title: t('source.intermediate.title', lang), bodyLines: [t('source.intermediate.noReplacement', lang)], actions: [] };
  } else if (intermediate && !input.autoResolveIntermediate) {
    intermediateNotice = {
      title: t('source.intermediate.title', lang),
      bodyLines: [t('source.intermediate.openReal', lang)],
      actions: related.map((to) => ({ id: to, label: t('source.intermediate.view', lang, { id: to }), disabled: !input.canNavigate })),
    };
  }

  const fields: { label: string; value: string }[] = [];
  const field = (key: string, value: string | undefined) => value !== undefined && fields.push({ label: t(key, lang), value });
  field('source.advanced.type', type);
  if (!intermediate) {
    const patentNumber = presentText(detail?.patent_number);
    if (patentNumber) field('source.advanced.patentNumber', patentNumber);
    else field('source.advanced.identifier', presentText(detail?.source_id) ?? presentText(inline?.sourceId));
  }
  field('source.advanced.retrievedAt', presentText(detail?.retrieved_at));
  const confidence = detail?.confidence;
  if (typeof confidence === 'number' && confidence > 0) field('source.advanced.confidence', `${Math.round(confidence * 100)} %`);
  field('source.advanced.requestId', presentText(detail?.request_id));
  if (typeof detail?.step === 'number') field('source.advanced.step', String(detail.step));

  const notice = input.redirectNotice;
  return {
    panelTitle: t('source.title', lang, { id }),
    panelSubtitle: t('source.subtitle', lang),
    introText: id ? null : t('source.intro', lang),
    loadingText: input.loading ? t('source.loading', lang) : null,
    loadErrorText: input.loadError !== null ? t('source.loadError', lang, { error: input.loadError }) : null,
    autoRedirectNoticeText: notice && notice.to === id ? t('source.redirected', lang, { to: notice.to, from: notice.from }) : null,
    core,
    intermediateNotice,
    advancedSection: known && fields.length > 0 ? { title: t('source.advanced.title', lang), open: input.advancedOpen, fields } : null,
    missingState:
      !known && !input.loading
        ? { title: t('source.missing.title', lang), bodyLines: [t('source.missing.noEntry', lang, { id }), t('source.missing.hint', lang, { id })] }
        : null,
  };
}

export interface RedirectInput {
  detail: SourceReferenceDetail | null;
  currentId: string;
  requestId: string | undefined;
  /** The keys of the redirects already made while this panel is open. */
  doneKeys: ReadonlySet<string>;
  autoResolveIntermediate: boolean;
  canNavigate: boolean;
}

/**
 * Where an intermediate record moves on to by itself: its first related id
 * other than the current one, once per request, current id and target. A
 * detail of another id than the current one is stale and moves nothing.
 * Every key made is remembered, so two records naming each other stop.
 */
export function automaticRedirect(input: RedirectInput): (RedirectNotice & { key: string }) | null {
  const { detail, currentId } = input;
  if (!input.autoResolveIntermediate || !input.canNavigate || detail?.is_intermediate !== true) return null;
  if (typeof detail.id !== 'string' || panelSourceId(detail.id) !== currentId) return null;
  const to = relatedIds(detail).find((id) => id !== currentId);
  if (!to) return null;
  const key = `${input.requestId ?? ''}:${currentId}->${to}`;
  return input.doneKeys.has(key) ? null : { key, from: currentId, to };
}
