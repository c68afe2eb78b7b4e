import { useMemo, useSyncExternalStore } from 'react';
import type { PublishedChatState } from '../chat/runtime/publishedState';
import type { SessionRuntimeEntry } from '../chat/runtime/types';

/** The sessions whose running request waits for an approval, in id order. */
export function approvalSessionIdsOf(runtimeBySession: Record<string, SessionRuntimeEntry>): string[] {
  return Object.keys(runtimeBySession)
    .filter((id) => !!runtimeBySession[id].pendingApprovalRequestId)
    .sort();
}

interface ChatStateSource {
  subscribe: (listener: () => void) => () => void;
  getState: () => PublishedChatState;
}

/**
 * The sessions with an approval waiting, from the chat runtime's run entries. The caller
 * draws again only when the set itself changes, not on every publish.
 */
export function useRuntimeApprovalSessionIds(chat: ChatStateSource): ReadonlySet<string> {
  // A text snapshot stays equal while the set does.
  const key = useSyncExternalStore(chat.subscribe, () => JSON.stringify(approvalSessionIdsOf(chat.getState().sessionRuntimeMap)));
  return useMemo(() => new Set(JSON.parse(key) as string[]), [key]);
}
