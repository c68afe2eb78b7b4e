import { chipColon, t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { valueChip, type Chip } from './argumentChips';
import { cut } from '../text/cut';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, asRecord, resultOf, textField, type Json, type ToolEntry } from './toolEntry';

const FILTER_LABELS: Record<string, string> = {
  assignees: 'assignee', jurisdiction: 'country', legal_status: 'legal', ipc: 'ipc', inventors: 'inventor',
  date_type: 'dateType', cited_min: 'citedMin',
};

function listWithMore(items: string[], shown: number, limit: number): string {
  const head = items.slice(0, shown).map((item) => cut(item, limit));
  return head.join(',') + (items.length > shown ? `+${items.length - shown}` : '');
}

function keywordList(value: unknown): string[] {
  const items = Array.isArray(value) ? value : typeof value === 'string' ? value.split(/[,\n]/) : [];
  return items.filter((item): item is string => typeof item === 'string').map((item) => item.trim()).filter(Boolean);
}

function fieldLabel(key: string, lang: UiLanguage): string {
  return key in FILTER_LABELS ? t(`tools.filter.${FILTER_LABELS[key]}`, lang) : key;
}

function filterChips(filters: unknown, lang: UiLanguage): Chip[] {
  if (typeof filters === 'string') return filters.trim() ? [valueChip('tools.chip.filter', filters, 36, lang)] : [];
  if (Array.isArray(filters)) {
    return filters.slice(0, 6).filter((item) => item !== null && item !== '').map((item) =>
      valueChip('tools.chip.filter', typeof item === 'string' ? item : JSON.stringify(item), 20, lang));
  }
  const record = asRecord(filters);
  const chips: Chip[] = [];
  const from = textField(record, 'date_from');
  const to = textField(record, 'date_to');
  if (from || to) chips.push({ text: t('tools.chip.date', lang, { from: from || '-', to: to || '-' }) });
  const others = Object.entries(record).filter(([key]) => key !== 'date_from' && key !== 'date_to').slice(0, 5);
  for (const [key, value] of others) {
    const label = fieldLabel(key, lang);
    let shown = '';
    if (Array.isArray(value)) shown = listWithMore(value.filter((v) => v !== null && v !== '').map(String), 3, 14);
    else if (value !== null && value !== undefined && typeof value !== 'object') shown = cut(value, 18);
    // Label and value without a space: "Assignee:A,B" in English, the full-width colon in Chinese and Japanese.
    chips.push({ text: shown ? `${label}${chipColon(lang).trim()}${shown}` : t('tools.chip.filter', lang, { value: label }) });
  }
  return chips;
}

function compactFilters(filters: unknown): string {
  if (typeof filters === 'string') return cut(filters, 48);
  if (Array.isArray(filters)) return filters.slice(0, 3).map((item) => cut(typeof item === 'string' ? item : JSON.stringify(item), 16)).join(', ');
  return Object.entries(asRecord(filters)).slice(0, 3).map(([key, value]) => {
    if (Array.isArray(value)) return `${key}=${value.slice(0, 2).map((v) => cut(v, 18)).join(',')}`;
    if (value !== null && value !== undefined && typeof value !== 'object') return `${key}=${cut(value, 20)}`;
    return key;
  }).join(', ');
}

/** Web search, the maker's search and the generic search tool. */
export function searchSummary(entry: ToolEntry, tool: string, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const maker = tool === 'quillop_search';
  const query = textField(args, 'query') || textField(args, 'semantic_query') || textField(args, 'semanticQuery');
  const strategy = textField(args, 'search_strategy').toLowerCase();
  const semantic = maker && (!!textField(args, 'semantic_query') || strategy.includes('semantic'));
  const chips: Chip[] = [];
  if (query) chips.push(valueChip(semantic ? 'tools.chip.semanticQuery' : 'tools.chip.query', query, 42, lang));
  const keywords = keywordList(args.keywords);
  if (keywords.length) chips.push({ text: t('tools.chip.keywords', lang, { value: listWithMore(keywords, 4, 18) }) });
  if (maker) {
    const filters = args.filters ?? args.filter;
    if (filters !== undefined && filters !== null) {
      const detailed = filterChips(filters, lang);
      if (detailed.length) chips.push(...detailed);
      else {
        const compact = compactFilters(filters);
        if (compact) chips.push(valueChip('tools.chip.filters', compact, 38, lang));
      }
    }
  }
  const type = textField(args, 'type');
  if (type) chips.push({ text: t('tools.chip.type', lang, { value: type }) });
  return { headline: t(maker ? 'tools.search.maker' : 'tools.search.web', lang), chips: chips.slice(0, 6), nextStep: null };
}

export function webFetchSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const url = textField(argsOf(entry), 'url');
  const chips: Chip[] = [];
  if (url) {
    try {
      const parsed = new URL(url);
      chips.push({ text: t('tools.chip.host', lang, { value: parsed.hostname }) });
      if (parsed.pathname !== '/') chips.push(valueChip('tools.chip.path', parsed.pathname, 34, lang));
    } catch {
      chips.push(valueChip('tools.chip.url', url, 40, lang));
    }
  }
  return { headline: t('tools.fetch.web', lang), chips: chips.slice(0, 4), nextStep: null };
}

export function patentFetchSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args: Json = argsOf(entry);
  const chips: Chip[] = [{ text: t('tools.chip.keyType', lang, { value: textField(args, 'key_type') || 'auto' }) }];
  if (Array.isArray(args.keys) && args.keys.length) chips.push({ text: t('tools.chip.keysCount', lang, { count: args.keys.length }) });
  if (entry.result !== undefined && entry.result !== null) {
    const result = resultOf(entry);
    const count = (value: unknown) => (typeof value === 'number' ? value : '-');
    chips.push({ text: t('tools.chip.success', lang, { count: count(result.success_count) }) });
    chips.push({ text: t('tools.chip.failed', lang, { count: count(result.failed_count) }) });
  }
  return { headline: t('tools.fetch.patent', lang), chips: chips.slice(0, 4), nextStep: null };
}
