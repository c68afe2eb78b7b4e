// A turn's tool calls by call id, each the merge of its entries (newest state last).
import { mergeProgressEntryByRecency, normalizeProgressEntrySemantics } from '../progress/progressModel';
import type { ProgressItem } from '../progress/types';

export function toolMapOf(entries: ProgressItem[]): Record<string, ProgressItem> {
  const map: Record<string, ProgressItem> = {};
  for (const entry of entries) {
    const id = entry.toolCallId;
    if (!id) continue;
    map[id] = map[id] ? mergeProgressEntryByRecency(map[id], entry) : normalizeProgressEntrySemantics(entry);
  }
  return map;
}
