export type MentionScope = 'all' | 'skill' | 'mcp';

export interface MentionToken {
  token_start: number;
  token_end: number;
  raw_query: string;
  query: string;
  scope: MentionScope;
}

export interface MentionCatalogEntry {
  kind: 'skill' | 'mcp';
  name: string;
  alias?: string;
  description: string;
  source: string;
  status: string;
  disabled: boolean;
}

export type MentionSuggestion =
  | { type: 'scope'; scope: 'skill' | 'mcp'; text: string }
  | { type: 'entry'; entry: MentionCatalogEntry; text: string };

const MAX_QUERY = 120;
const MENTION_CHARS = new Set(['@', '＠']);
const STOP_CHARS = new Set([...'()[]{}"\'`.,!?', ...MENTION_CHARS]);

/** The "@" word that ends at the caret, or null when the caret is not in one. */
export function findMentionToken(text: string, caret: number): MentionToken | null {
  let at = caret - 1;
  while (at >= 0 && !/\s/.test(text[at]) && !STOP_CHARS.has(text[at])) at -= 1;
  if (at < 0 || !MENTION_CHARS.has(text[at])) return null;
  const raw = text.slice(at + 1, caret);
  if (raw.length > MAX_QUERY || /[\\/\s@＠]/.test(raw)) return null;
  const scoped = /^(skill|mcp):/i.exec(raw);
  const scope: MentionScope = scoped ? (scoped[1].toLowerCase() as MentionScope) : 'all';
  return { token_start: at, token_end: caret, raw_query: raw, query: scoped ? raw.slice(scoped[0].length) : raw, scope };
}

const SCOPES = ['skill', 'mcp'] as const;

const entryMatches = (entry: MentionCatalogEntry, query: string) =>
  [entry.name, entry.alias ?? '', entry.description, entry.source].join(' ').toLowerCase().includes(query);

const entrySuggestion = (entry: MentionCatalogEntry): MentionSuggestion => ({ type: 'entry', entry, text: `@${entry.kind}:${entry.name}` });

/**
 * A bare "@" offers both scopes. A word after it (as in a mail address) offers only the scopes
 * it begins and the entries it matches, so "bob@host" opens no menu.
 */
export function mentionSuggestions(token: MentionToken | null, catalog: MentionCatalogEntry[]): MentionSuggestion[] {
  if (!token) return [];
  const query = token.query.trim().toLowerCase();
  if (token.scope === 'all') {
    const scopes: MentionSuggestion[] = SCOPES.filter((scope) => scope.startsWith(query)).map((scope) => ({ type: 'scope', scope, text: `@${scope}` }));
    if (!query) return scopes;
    return [...scopes, ...catalog.filter((entry) => entryMatches(entry, query)).map(entrySuggestion)];
  }
  return catalog.filter((entry) => entry.kind === token.scope && entryMatches(entry, query)).map(entrySuggestion);
}

/** The text with the token replaced by the suggestion, and the caret after the inserted text. */
export function applyMentionSuggestion(
  text: string,
  token: MentionToken,
  suggestion: MentionSuggestion,
): { text: string; caret: number } {
  const inserted = suggestion.type === 'scope' ? `@${suggestion.scope}:` : `${suggestion.text} `;
  return {
    text: text.slice(0, token.token_start) + inserted + text.slice(token.token_end),
    caret: token.token_start + inserted.length,
  };
}
