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

const more = (total: number, shown: number): ResultLine[] => (total > shown ? [{ text: `... and ${total - shown} more` }] : []);

/** The short view of a stored tool result in an expanded tool card. */
export function toolResultLines(value: unknown): ResultLine[] {
  if (value === null || value === undefined) return [];
  if (typeof value !== 'object' || Array.isArray(value)) return [{ text: String(value) }];
  const r = asRecord(value);
  if (r.error) return [{ text: `Error: ${String(r.error)}`, tone: 'error' }];
  if (Array.isArray(r.patents)) {
    const list = r.patents.map(asRecord);
    return [
      { text: `Found ${list.length} ${list.length === 1 ? 'patent' : 'patents'}` },
      ...list.slice(0, 5).map((p) => ({ text: `${String(p.patent_id ?? p.id ?? '')} - ${head(p.title, 60)}` })),
      ...more(list.length, 5),
    ];
  }
  if (r.workspace_path) {
    return [
      { text: `Session folder: ${String(r.workspace_path)}` },
      ...(r.total_patents !== undefined ? [{ text: `Patents: ${String(r.total_patents)}` }] : []),
      ...(r.message ? [{ text: String(r.message), tone: 'success' as const }] : []),
    ];
  }
  if (r.file_path) {
    return [
      { text: `File: ${String(r.file_path)}` },
      ...(r.file_size !== undefined ? [{ text: `Size: ${String(r.file_size)} bytes` }] : []),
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
    return [{ text: `Downloaded: ${String(r.downloaded)}` }, ...(r.failed !== undefined ? [{ text: `Failed: ${String(r.failed)}` }] : [])];
  }
  if (Array.isArray(r.items)) {
    const items = r.items.map(asRecord);
    return [
      { text: `${items.length} items` },
      ...items.slice(0, 10).map((i) => ({ text: `${i.is_dir || i.type === 'directory' ? '📁' : '📄'} ${String(i.name ?? i.path ?? '')}` })),
      ...more(items.length, 10),
    ];
  }
  if (Array.isArray(r.matches)) {
    return [
      { text: `${r.matches.length} matches` },
      ...r.matches.slice(0, 10).map((m) => ({ text: typeof m === 'string' ? m : JSON.stringify(m) })),
      ...more(r.matches.length, 10),
    ];
  }
  return [{ text: head(JSON.stringify(r, null, 2), 1000) }];
}

const HIDDEN_SEARCH_ARGUMENT = 'enable_vector_search';

/** Arguments as "key: value" pairs for the collapsed card when no chips exist. */
export function argumentPairs(toolName: string, args: unknown): string {
  const hideVector = /search/i.test(toolName);
  return Object.entries(asRecord(args))
    .filter(([key]) => !(hideVector && key.toLowerCase() === HIDDEN_SEARCH_ARGUMENT))
    .map(([key, value]) => {
      if (typeof value === 'string') return `${key}: ${value.length > 50 ? `"${value.slice(0, 50)}..."` : value}`;
      if (Array.isArray(value)) return `${key}: [${value.length} items]`;
      return `${key}: ${cut(JSON.stringify(value), 200)}`;
    })
    .join(', ');
}

/** Arguments without the ones a card never shows. */
export function shownArguments(toolName: string, args: unknown): Record<string, unknown> {
  const hideVector = /search/i.test(toolName);
  return Object.fromEntries(Object.entries(asRecord(args)).filter(([key]) => !(hideVector && key.toLowerCase() === HIDDEN_SEARCH_ARGUMENT)));
}
