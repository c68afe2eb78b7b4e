import type { ApprovalEventPayload, AskEventPayload } from '../../generated/records';
import type { ChatMessageRecord, ContextUsageSnapshot, ProgressItem, ProgressMap } from '../progress/types';
import type { SessionFolderMountView } from '../store/records';
import type {
  ChatError,
  ChatPermissionMode,
  GlobalTaskStats,
  SessionRuntimeEntry,
} from './types';

// What the chat area, the composer and the conversation list read.
export interface PublishedChatState {
  messages: ChatMessageRecord[];
  progress: ProgressItem | null;
  progressHistory: ProgressItem[];
  progressByMessageId: ProgressMap;
  folderMounts: SessionFolderMountView[];
  imageAssets: unknown[];
  contextUsage: ContextUsageSnapshot | null;
  pendingAsk: AskEventPayload | null;
  pendingApproval: ApprovalEventPayload | null;
  error: ChatError | null;
  sessionId: string | null;
  isSessionLoading: boolean;
  isLoading: boolean;
  isStopping: boolean;
  activeAssistantMessageId: string | null;
  queuedCountForSession: number;
  sessionRuntimeMap: Record<string, SessionRuntimeEntry>;
  globalTaskStats: GlobalTaskStats;
  permissionMode: ChatPermissionMode;
  selectedModelId: string | null;
  input: string;
}

/**
 * Whether two records hold the same JSON (a field set to undefined counts as absent). It stops at
 * the first difference, so a message whose long text grew costs a length compare, not two encodings.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, i) => sameJson(item, b[i]));
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left).filter((key) => left[key] !== undefined);
  if (keys.length !== Object.keys(right).filter((key) => right[key] !== undefined).length) return false;
  return keys.every((key) => sameJson(left[key], right[key]));
}

const same = sameJson;

// Keeps the previous object wherever the new one has equal fields, so only changed
// messages and progress items are drawn again.
export function keepEqual<T>(previous: T, next: T): T {
  return same(previous, next) ? previous : next;
}

export function keepEqualItems<T>(previous: readonly T[], next: readonly T[]): T[] {
  // A key typed meanwhile republishes the same lists: no walk over a long history.
  if (previous === next) return previous as T[];
  const out = next.map((item, i) => (i < previous.length ? keepEqual(previous[i], item) : item));
  const unchanged = out.length === previous.length && out.every((item, i) => item === previous[i]);
  return unchanged ? (previous as T[]) : out;
}

export function keepEqualMap<T>(previous: Record<string, T[]>, next: Record<string, T[]>): Record<string, T[]> {
  if (previous === next) return previous;
  const out: Record<string, T[]> = {};
  for (const [key, list] of Object.entries(next)) out[key] = keepEqualItems(previous[key] ?? [], list);
  const keys = Object.keys(out);
  const unchanged = keys.length === Object.keys(previous).length && keys.every((k) => out[k] === previous[k]);
  return unchanged ? previous : out;
}

// Merges a newly computed state into the previous one, keeping every equal part's
// identity; answers the previous state itself when nothing changed.
export function mergePublished(previous: PublishedChatState | null, next: PublishedChatState): PublishedChatState {
  if (!previous) return next;
  const merged: PublishedChatState = {
    ...next,
    messages: keepEqualItems(previous.messages, next.messages),
    progressHistory: keepEqualItems(previous.progressHistory, next.progressHistory),
    progressByMessageId: keepEqualMap(previous.progressByMessageId, next.progressByMessageId),
    folderMounts: keepEqualItems(previous.folderMounts, next.folderMounts),
    imageAssets: keepEqualItems(previous.imageAssets, next.imageAssets),
    progress: keepEqual(previous.progress, next.progress),
    contextUsage: keepEqual(previous.contextUsage, next.contextUsage),
    pendingAsk: keepEqual(previous.pendingAsk, next.pendingAsk),
    pendingApproval: keepEqual(previous.pendingApproval, next.pendingApproval),
    error: keepEqual(previous.error, next.error),
    sessionRuntimeMap: keepEqual(previous.sessionRuntimeMap, next.sessionRuntimeMap),
    globalTaskStats: keepEqual(previous.globalTaskStats, next.globalTaskStats),
  };
  const keys = Object.keys(merged) as Array<keyof PublishedChatState>;
  return keys.every((k) => merged[k] === previous[k]) ? previous : merged;
}
