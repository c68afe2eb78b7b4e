import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

export type SourceType = 'patent' | 'paper' | 'news' | 'web' | 'internal_doc' | 'notice';

export interface SourceEntry {
  id: string;
  raw: string;
  title?: string;
  url?: string;
  locator?: string;
  sourceType?: SourceType;
  sourceId?: string;
  /** True when the entry came from a line of the sources list. */
  fromList: boolean;
}

export interface AnswerSource {
  id: string;
  label: string;
  isIntermediate: boolean;
}

/** "s03" and " S3 " give "S3"; anything but S and a number above zero gives null. */
export function normalizeSourceMarkerId(text: string): string | null {
  const match = /^S(\d+)$/.exec(text.trim().toUpperCase());
  if (!match) return null;
  const number = BigInt(match[1]);
  return number > 0n ? `S${number}` : null;
}

/** A marker group: "[" S-ids separated by commas "]", not followed by "(" (that is a link). */
export const MARKER_GROUP = /\[(\s*[Ss]\d+\s*(?:,\s*[Ss]\d+\s*)*)\](?!\()/g;

/** The distinct valid ids of a marker group's inner text, in their order. */
export function markerGroupIds(inner: string): string[] {
  const ids: string[] = [];
  for (const part of inner.split(',')) {
    const id = normalizeSourceMarkerId(part);
    if (id && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

export interface MarkerMatch {
  start: number;
  end: number;
  ids: string[];
}

/** Every marker group of a text that yields at least one valid id. */
export function findMarkerGroups(text: string): MarkerMatch[] {
  const found: MarkerMatch[] = [];
  for (const match of text.matchAll(MARKER_GROUP)) {
    const ids = markerGroupIds(match[1]);
    if (ids.length > 0) found.push({ start: match.index, end: match.index + match[0].length, ids });
  }
  return found;
}

const LIST_LINE = /^\s*(?:[-*+]|\d+\.)\s+\[\s*([Ss]\d+)\s*\](?!\()\s*(\S.*)$/;
const TYPE_WORDS = 'patent|paper|news|web|internal_doc|notice';
const LEADING_TYPE = new RegExp(`^[\\s\`"']*(${TYPE_WORDS})\\b`, 'i');
const ANY_TYPE = new RegExp(`\\b(${TYPE_WORDS})\\b`, 'i');

function entryFields(text: string): Pick<SourceEntry, 'title' | 'url' | 'locator'> {
  const title = /["“”]([^"“”]+)["“”]/.exec(text)?.[1];
  // Entry fields are separated by commas, so a comma (or full stop) closing the address is not part of it.
  const url = /https?:\/\/[^\s)]+/.exec(text)?.[0]?.replace(/[,.;，。；]+$/, '');
  const locator = /locator:\s*(.*)$/im.exec(text)?.[1]?.trim();
  return { title, url, locator: locator || undefined };
}

function leadingType(text: string): Pick<SourceEntry, 'sourceType' | 'sourceId'> {
  const match = LEADING_TYPE.exec(text);
  if (!match) return {};
  const sourceType = match[1].toLowerCase() as SourceType;
  const rest = text.slice(match[0].length).replace(/^[\s`"']*[,:：，]?\s*/, '');
  const field = rest.split(/[,，]/)[0].trim().replace(/^[`"'“”‘’]+|[`"'“”‘’]+$/g, '').trim();
  const sourceId = field !== '' && !field.toLowerCase().startsWith('http') ? field : undefined;
  return { sourceType, sourceId };
}

function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

export type EntryList = [string, SourceEntry][];

/** A text's entries from sources-list lines and from marker lines (first of each id), in their order. */
function entriesOfText(text: string): { listed: EntryList; marked: EntryList } {
  const listed = new Map<string, SourceEntry>();
  const marked = new Map<string, SourceEntry>();
  const lines = splitLines(text);
  const listLines = new Set<number>();
  lines.forEach((line, index) => {
    const match = LIST_LINE.exec(line);
    const id = match ? normalizeSourceMarkerId(match[1]) : null;
    if (!match || !id) return;
    listLines.add(index);
    if (listed.has(id)) return;
    const raw = match[2].trim();
    listed.set(id, { id, raw, ...entryFields(raw), ...leadingType(raw), fromList: true });
  });
  lines.forEach((line, index) => {
    if (listLines.has(index)) return;
    for (const group of findMarkerGroups(line)) {
      for (const id of group.ids) {
        if (marked.has(id)) continue;
        const raw = line.trim();
        const type = ANY_TYPE.exec(raw)?.[1]?.toLowerCase() as SourceType | undefined;
        marked.set(id, { id, raw, ...entryFields(raw), sourceType: type, fromList: false });
      }
    }
  });
  return { listed: [...listed], marked: [...marked] };
}

/** Entries of several texts read as one: a sources-list line names its id before any marker line does. */
function mergeEntries(parts: { listed: EntryList; marked: EntryList }[]): Map<string, SourceEntry> {
  const entries = new Map<string, SourceEntry>();
  for (const part of parts) for (const [id, entry] of part.listed) if (!entries.has(id)) entries.set(id, entry);
  for (const part of parts) for (const [id, entry] of part.marked) if (!entries.has(id)) entries.set(id, entry);
  return entries;
}

/** The source entries of a text, keyed by marker id. */
export function parseSourceEntries(text: string): Map<string, SourceEntry> {
  return mergeEntries([entriesOfText(text)]);
}

// The entries of each block of a growing answer, read once. Bounded, as a page may stream many answers.
const blockEntries = new Map<string, BlockSourceEntries>();
const BLOCK_ENTRIES_LIMIT = 4000;

/** A block's entries from sources-list lines and from marker lines, in their order. */
export interface BlockSourceEntries {
  listed: EntryList;
  marked: EntryList;
}

/** The entries of one block (cut at line ends), read once however often it is asked. */
export function sourceEntriesOfBlock(block: string): BlockSourceEntries {
  let found = blockEntries.get(block);
  if (!found) {
    if (blockEntries.size >= BLOCK_ENTRIES_LIMIT) blockEntries.clear();
    blockEntries.set(block, (found = entriesOfText(block)));
  }
  return found;
}

/** `parseSourceEntries` of the joined blocks (cut at line ends), each block read once however often it is asked. */
export function parseSourceEntriesOfBlocks(blocks: readonly string[]): Map<string, SourceEntry> {
  return mergeEntries(blocks.map(sourceEntriesOfBlock));
}

const lower = (value: string | undefined) => (value ?? '').trim().toLowerCase();
const startsWithAny = (text: string, prefixes: string[]) => prefixes.some((prefix) => text.startsWith(prefix));

/** Internal sources (artifacts, search summaries, tool provenance) are never shown as evidence. */
export function isIntermediateSource(entry: SourceEntry): boolean {
  const rawText = entry.raw.trim();
  const text = rawText.toLowerCase();
  const sourceId = lower(entry.sourceId);
  const summaryWords = ['search_summary', 'search_overlap'];
  return (
    text.startsWith('artifact:') ||
    sourceId.startsWith('artifact:') ||
    sourceId.startsWith('metric:') ||
    summaryWords.includes(lower(entry.sourceType)) ||
    summaryWords.includes(lower(entry.locator)) ||
    startsWithAny(text, ['search summary:', '检索汇总:', '検索サマリー:']) ||
    (['matched_total', 'returned_count', 'total_available'].some((w) => text.includes(w)) && text.includes('artifact:')) ||
    text.startsWith('tool provenance:') ||
    startsWithAny(rawText, ['工具追溯:', 'ツール追跡:']) ||
    ((text.includes('recovery_ref=') || text.includes('recovery_entry_ref=')) && text.includes('@session/tool_bundles')) ||
    text.includes('tool evidence:') ||
    text.includes('full tool output artifact')
  );
}

const PATENT_NUMBER = /(?<![A-Za-z0-9])[A-Za-z]{2}\d{5,}[A-Za-z0-9/.-]{0,6}/;

function sourceLabel(entry: SourceEntry, lang: UiLanguage): string {
  if (entry.sourceType === 'patent' && entry.sourceId && !entry.sourceId.toLowerCase().startsWith('patent:')) {
    return entry.sourceId.toUpperCase();
  }
  const patentNumber = PATENT_NUMBER.exec(entry.title ?? '')?.[0] ?? PATENT_NUMBER.exec(entry.raw)?.[0];
  if (patentNumber) return patentNumber.toUpperCase();
  if (entry.title) return entry.title;
  if (entry.sourceId) return entry.sourceId;
  const collapsed = entry.raw.replace(/\s+/g, ' ').trim();
  if (collapsed) return collapsed.length > 72 ? `${collapsed.slice(0, 72)}...` : collapsed;
  return t('render.sourceDetail', lang);
}

function markerNumber(id: string): number | null {
  const match = /^S(\d+)$/.exec(id);
  return match ? Number(match[1]) : null;
}

/** The answer's sources, sorted by marker number. */
export function listAnswerSources(text: string, lang: UiLanguage): AnswerSource[] {
  const sources = [...parseSourceEntries(text).values()].map((entry) => ({
    id: entry.id,
    label: sourceLabel(entry, lang),
    isIntermediate: isIntermediateSource(entry),
  }));
  return sources.sort((a, b) => {
    const [na, nb] = [markerNumber(a.id), markerNumber(b.id)];
    if (na !== null && nb !== null) return na - nb;
    return a.id.localeCompare(b.id);
  });
}
