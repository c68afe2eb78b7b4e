import { cleanStoredProgress, contextUsageFromProgress, withRecomputedArtifacts } from '../progress/progressModel';
import type { ChatMessageRecord, ContextUsageSnapshot, ProgressMap } from '../progress/types';
import type { StoredChatSession } from '../store/records';

export interface StoredViewContent {
  messages: ChatMessageRecord[];
  progressByMessageId: ProgressMap;
  selectedModelId: string | null;
  contextUsage: ContextUsageSnapshot | null;
  // Cleaning the progress or deriving the context usage changed what is stored.
  differsFromRecord: boolean;
}

// A stored chat as a view shows it: stale progress cleaned (text-only snapshots kept),
// artifacts recomputed, the context usage taken from the record or its progress.
export function viewContentFromRecord(record: StoredChatSession): StoredViewContent {
  const cleaned = cleanStoredProgress(record.messages, record.progressByMessageId, { preserveTextOnlySnapshot: true });
  const contextUsage = record.contextUsage ?? contextUsageFromProgress(cleaned.progressByMessageId) ?? null;
  return {
    messages: record.messages.map((m) => withRecomputedArtifacts(m, cleaned.progressByMessageId[m.id])),
    progressByMessageId: cleaned.progressByMessageId,
    selectedModelId: record.selectedModelId,
    contextUsage,
    differsFromRecord: cleaned.changed || (!record.contextUsage && contextUsage !== null),
  };
}
