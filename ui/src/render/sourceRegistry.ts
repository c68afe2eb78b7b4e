import { parseSourceEntries, type SourceEntry } from './sourceMarkers';

export interface SourceReference {
  normalizedUrl?: string;
  exactLabels: Set<string>;
  structuredTokens: Set<string>;
}

export type SourceReferenceRegistry = Map<string, SourceReference>;

/** Protocol and host in lower case, trailing slashes of the path removed; query and fragment kept. */
export function normalizeSourceUrl(url: string): string {
  const match = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#]*)([^?#]*)(.*)$/i.exec(url.trim());
  if (!match) return url.trim();
  const path = match[3].replace(/\/+$/, '') || (match[3] ? '/' : '');
  return `${match[1].toLowerCase()}${match[2].toLowerCase()}${path}${match[4]}`;
}

export function normalizeSourceLabel(text: string): string {
  return text
    .replace(/^[\s"'`“”‘’「」『』]+|[\s"'`“”‘’「」『』]+$/g, '')
    .replace(/\s+/g, ' ')
    .trim()
    .toUpperCase();
}

/**
 * Identifier-like tokens: words of five or more upper-case letters, digits and . / : - with a digit
 * or a punctuation mark inside; a word with a lower-case letter is none.
 */
export function structuredTokens(text: string): string[] {
  const tokens: string[] = [];
  for (const run of text.match(/[A-Za-z0-9./:-]+/g) ?? []) {
    const token = run.replace(/^[^A-Za-z0-9]+|[^A-Za-z0-9]+$/g, '');
    if (token.length >= 5 && /^[A-Z0-9./:-]+$/.test(token) && /[0-9./:-]/.test(token)) tokens.push(token);
  }
  return tokens;
}

export function buildSourceReferenceRegistry(answerText: string): SourceReferenceRegistry {
  return registryOfEntries(parseSourceEntries(answerText));
}

/** The registry of source entries already read (see `parseSourceEntriesOfBlocks`). */
export function registryOfEntries(entries: Map<string, SourceEntry>): SourceReferenceRegistry {
  const registry: SourceReferenceRegistry = new Map();
  for (const entry of entries.values()) {
    const labels = [entry.sourceId, entry.title].filter((v): v is string => !!v).map(normalizeSourceLabel).filter(Boolean);
    const tokens = [entry.sourceId ?? '', entry.title ?? '', entry.raw].flatMap(structuredTokens);
    const url = entry.url ? normalizeSourceUrl(entry.url) : undefined;
    if (!entry.fromList && !url && labels.length === 0 && tokens.length === 0) continue;
    registry.set(entry.id, { normalizedUrl: url, exactLabels: new Set(labels), structuredTokens: new Set(tokens) });
  }
  return registry;
}

/** Whether a link (address and text) or a code text names the source. */
export function belongsToSource(reference: SourceReference | undefined, text: string, url?: string): boolean {
  if (!reference) return false;
  if (url && reference.normalizedUrl && normalizeSourceUrl(url) === reference.normalizedUrl) return true;
  if (reference.exactLabels.has(normalizeSourceLabel(text))) return true;
  return structuredTokens(text).some((token) => reference.structuredTokens.has(token));
}
