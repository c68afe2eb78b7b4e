import type { Unread } from '../../bridge/bridge';
import type * as core from '../../generated/records';
import type { ProviderTokenUsageSummary, SessionIndexEntry, SessionUsageSummary } from '../../generated/records';
import type { ChatMessageRecord, ContextUsageSnapshot, ProgressMap } from '../progress/types';

// The records the core keeps for a chat, as the interface reads and writes
// them: each is the core's record (generated/records.ts), with the values
// the core passes through typed as the interface writes them, or its keys in
// the interface's camel case.

/** "snake_case" as "snakeCase". */
type CamelCase<S extends string> = S extends `${infer Head}_${infer Tail}` ? `${Head}${Capitalize<CamelCase<Tail>>}` : S;
/** A record with its keys (and those of the records it holds) in camel case. */
type CamelCased<T> = {
  [K in keyof T as CamelCase<K & string>]: T[K] extends readonly unknown[] ? T[K] : T[K] extends object ? CamelCased<T[K]> : T[K];
};

export interface StoredChatSession
  extends Omit<core.StoredChatSession, 'selectedModelId' | 'messages' | 'progressByMessageId' | 'contextUsage'> {
  messages: ChatMessageRecord[];
  progressByMessageId: ProgressMap;
  contextUsage: ContextUsageSnapshot | null;
  selectedModelId: string | null;
}

export interface ProviderTokens {
  observed: boolean;
  input: number;
  output: number;
  cacheReadInput: number;
  cacheCreationInput: number;
}

/** A session of the sidebar: the core's index entry, its token usage as the interface keeps it. */
export interface SessionSummary extends Omit<SessionIndexEntry, 'usage'> {
  usage?: { providerTokens: ProviderTokens };
}

/** The core's image asset in camel case, without its provenance (the interface does not read it). */
export type SessionImageAsset = CamelCased<Omit<core.SessionImageAsset, 'provenance'>>;

export type SessionFolderMountView = CamelCased<core.SessionFolderMountView>;

type Raw = Record<string, unknown>;

const isObject = (v: unknown): v is Raw => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const count = (v: unknown): number => {
  const n = typeof v === 'number' ? Math.round(v) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : 0;
};

export function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

// The core spells the token fields in snake case (SessionUsageSummary), older records in camel case.
function normalizeUsage(raw: unknown): SessionSummary['usage'] {
  if (!isObject(raw)) return undefined;
  const usage: Partial<Record<keyof SessionUsageSummary | 'providerTokens', unknown>> = raw;
  const tokens = usage.providerTokens ?? usage.provider_tokens;
  if (!isObject(tokens)) return undefined;
  const counts: Partial<Record<keyof ProviderTokenUsageSummary | keyof ProviderTokens, unknown>> = tokens;
  const providerTokens: ProviderTokens = {
    observed: counts.observed === true,
    input: count(counts.input),
    output: count(counts.output),
    cacheReadInput: count(counts.cacheReadInput ?? counts.cache_read_input),
    cacheCreationInput: count(counts.cacheCreationInput ?? counts.cache_creation_input),
  };
  const empty =
    !providerTokens.observed &&
    providerTokens.input + providerTokens.output + providerTokens.cacheReadInput + providerTokens.cacheCreationInput === 0;
  return empty ? undefined : { providerTokens };
}

export function normalizeSummary(value: unknown): SessionSummary | null {
  if (!isObject(value)) return null;
  const raw: Unread<SessionIndexEntry> = value;
  if (typeof raw.id !== 'string' || raw.id === '') return null;
  const entry: SessionSummary = {
    id: raw.id,
    title: text(raw.title),
    createdAt: finite(raw.createdAt),
    updatedAt: finite(raw.updatedAt),
    messageCount: count(raw.messageCount),
    starred: raw.starred === true,
  };
  const usage = normalizeUsage(raw.usage);
  if (usage) entry.usage = usage;
  return entry;
}

export function summaryOf(record: StoredChatSession): SessionSummary {
  return {
    id: record.id,
    title: record.title,
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
    messageCount: record.messages.length,
    starred: record.starred,
  };
}

/**
 * The messages with an id each, unique within the chat: a conversation written
 * by hand or brought from elsewhere may lack them, and the list tells its
 * messages apart (and keeps their drawn heights) by id.
 */
function withMessageIds(list: unknown[]): ChatMessageRecord[] {
  const seen = new Set<string>();
  return list.map((item, index) => {
    const message = (isObject(item) ? item : {}) as unknown as ChatMessageRecord;
    let id = typeof message.id === 'string' ? message.id : '';
    if (id !== '' && !seen.has(id)) {
      seen.add(id);
      return message;
    }
    id = `stored-message-${index + 1}`;
    while (seen.has(id)) id += '-';
    seen.add(id);
    return { ...message, id };
  });
}

export function normalizeRecord(raw: Unread<core.StoredChatSession>): StoredChatSession {
  return {
    id: text(raw.id),
    title: text(raw.title),
    createdAt: finite(raw.createdAt),
    updatedAt: finite(raw.updatedAt),
    messages: withMessageIds(asList(raw.messages)),
    progressByMessageId: isObject(raw.progressByMessageId) ? (raw.progressByMessageId as ProgressMap) : {},
    operationSnapshotsByMessageId: isObject(raw.operationSnapshotsByMessageId) ? (raw.operationSnapshotsByMessageId as Record<string, unknown[]>) : {},
    contextUsage: isObject(raw.contextUsage) ? (structuredClone(raw.contextUsage) as unknown as ContextUsageSnapshot) : null,
    selectedModelId: textOrNull(raw.selectedModelId),
    starred: raw.starred === true,
    // The core counts a chat's saves; a chat stored before it did has none (revision 0).
    ...(typeof raw.revision === 'number' ? { revision: count(raw.revision) } : {}),
  };
}

export function copyRecord(record: StoredChatSession): StoredChatSession {
  return structuredClone(record);
}

export function normalizeImageAsset(value: unknown): SessionImageAsset | null {
  if (!isObject(value)) return null;
  const raw: Unread<core.SessionImageAsset> = value;
  const preview: Unread<core.ImagePreviewSource> = isObject(raw.preview_source) ? raw.preview_source : {};
  const ordinal = raw.image_ordinal;
  return {
    imageRef: text(raw.image_ref),
    sourceType: text(raw.source_type),
    originalSource: text(raw.original_source),
    originKind: text(raw.origin_kind),
    sourceProvider: textOrNull(raw.source_provider),
    preferredTransport: text(raw.preferred_transport),
    manifestItemId: textOrNull(raw.manifest_item_id),
    imageOrdinal: typeof ordinal === 'number' && Number.isFinite(ordinal) ? ordinal : null,
    mime: textOrNull(raw.mime),
    previewSource: {
      sourceType: text(preview.source_type) || text(raw.source_type),
      pathOrUrl: text(preview.path_or_url) || text(raw.original_source),
      mime: textOrNull(preview.mime) ?? textOrNull(raw.mime),
    },
    latestSignedUrl: textOrNull(raw.latest_signed_url),
    expiresAt: textOrNull(raw.expires_at),
    relayObjectKey: textOrNull(raw.relay_object_key),
  };
}

export function normalizeFolderMount(value: unknown): SessionFolderMountView | null {
  if (!isObject(value)) return null;
  const raw: Unread<core.SessionFolderMountView> = value;
  return {
    mountId: text(raw.mount_id),
    handle: text(raw.handle),
    label: text(raw.label),
    rootPath: text(raw.root_path),
    writable: raw.writable === true,
    selectedAt: finite(raw.selected_at),
    available: raw.available === true,
    missingReason: textOrNull(raw.missing_reason),
  };
}

export function normalizeList<T>(value: unknown, one: (raw: unknown) => T | null): T[] {
  return asList(value)
    .map(one)
    .filter((x): x is T => x !== null);
}
