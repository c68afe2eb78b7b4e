import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import { cut } from '../../text/cut';
import { asRecord } from '../../tools/toolEntry';

export interface ResultLine {
  text: string;
  tone?: 'error' | 'success';
}

const head = (value: unknown, n: number) => {
  const s = String(value ?? '');
  return s.length > n ? `${s.slice(0, n)}...` : s;
};

/** The short view of a stored tool result in an expanded tool card, its labels in `lang`. */
export function toolResultLines(value: unknown, lang: UiLanguage): ResultLine[] {
  if (value === null || value === undefined) return [];
  if (typeof value !== 'object' || Array.isArray(value)) return [{ text: String(value) }];
  const line = (key: string, vars: Record<string, string | number>): ResultLine => ({ text: t(key, lang, vars) });
  const more = (total: number, shown: number): ResultLine[] => (total > shown ? [line('chat.tool.result.more', { count: total - shown })] : []);
  const r = asRecord(value);
  if (r.error) return [{ ...line('chat.tool.result.error', { error: String(r.error) }), tone: 'error' }];
  if (Array.isArray(r.patents)) {
    const list = r.patents.map(asRecord);
    return [
      list.length === 1 ? line('chat.tool.result.patentsOne', {}) : line('chat.tool.result.patents', { count: list.length }),
      ...list.slice(0, 5).map((p) => ({ text: `${String(p.patent_id ?? p.id ?? '')} - ${head(p.title, 60)}` })),
      ...more(list.length, 5),
    ];
  }
  if (r.workspace_path) {
    return [
      line('chat.tool.result.folder', { path: String(r.workspace_path) }),
      ...(r.total_patents !== undefined ? [line('chat.tool.result.patentTotal', { count: String(r.total_patents) })] : []),
      ...(r.message ? [{ text: String(r.message), tone: 'success' as const }] : []),
    ];
  }
  if (r.file_path) {
    return [
      line('chat.tool.result.file', { path: String(r.file_path) }),
      ...(r.file_size !== undefined ? [line('chat.tool.result.size', { size: String(r.file_size) })] : []),
      ...(r.content ? [{ text: head(r.content, 500) }] : []),
    ];
  }
  if (r.stdout !== undefined || r.stderr !== undefined) {
    return [
      ...(r.stdout ? [{ text: head(r.stdout, 500) }] : []),
      ...(r.stderr ? [{ text: String(r.stderr), tone: 'error' as const }] : []),
    ];
  }
  if (r.downloaded !== undefined) {
    return [
      line('chat.tool.result.downloaded', { count: String(r.downloaded) }),
      ...(r.failed !== undefined ? [line('chat.tool.result.failed', { count: String(r.failed) })] : []),
    ];
  }
  if (Array.isArray(r.items)) {
    const items = r.items.map(asRecord);
    return [
      line('chat.tool.result.items', { count: items.length }),
      ...items.slice(0, 10).map((i) => ({ text: `${i.is_dir || i.type === 'directory' ? '📁' : '📄'} ${String(i.name ?? i.path ?? '')}` })),
      ...more(items.length, 10),
    ];
  }
  if (Array.isArray(r.matches)) {
    return [
      line('chat.tool.result.matches', { count: r.matches.length }),
      ...r.matches.slice(0, 10).map((m) => ({ text: typeof m === 'string' ? m : JSON.stringify(m) })),
      ...more(r.matches.length, 10),
    ];
  }
  return [{ text: head(JSON.stringify(r, null, 2), 1000) }];
}

const HIDDEN_SEARCH_ARGUMENT = 'enable_vector_search';

/** Arguments as "key: value" pairs for the collapsed card when no chips exist. */
export function argumentPairs(toolName: string, args: unknown, lang: UiLanguage): string {
  const hideVector = /search/i.test(toolName);
  return Object.entries(asRecord(args))
    .filter(([key]) => !(hideVector && key.toLowerCase() === HIDDEN_SEARCH_ARGUMENT))
    .map(([key, value]) => {
      if (typeof value === 'string') return `${key}: ${value.length > 50 ? `"${value.slice(0, 50)}..."` : value}`;
      if (Array.isArray(value)) return `${key}: ${t('chat.tool.argument.items', lang, { count: value.length })}`;
      return `${key}: ${cut(JSON.stringify(value), 200)}`;
    })
    .join(', ');
}

/** Arguments without the ones a card never shows. */
export function shownArguments(toolName: string, args: unknown): Record<string, unknown> {
  const hideVector = /search/i.test(toolName);
  return Object.fromEntries(Object.entries(asRecord(args)).filter(([key]) => !(hideVector && key.toLowerCase() === HIDDEN_SEARCH_ARGUMENT)));
}
