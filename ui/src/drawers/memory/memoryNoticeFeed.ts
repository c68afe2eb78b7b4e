// The memory status the Memories entry last loaded, shared with the note under
// the composer: the entry loads it (on start, on its refresh counter and on
// every "memory:status-changed") and the composer only reads it, so a turn
// whose recall could not run, a chat that memory skipped and memory that
// stopped are said where the user types without a second load.
import { createContext, useContext, useMemo, useSyncExternalStore } from 'react';
import type { UiLanguage } from '../../i18n/types';
import type { SidebarSemanticMemoryStatus } from './memoryApi';
import { memoryNotice, type MemoryNotice } from './memoryNotice';

export interface MemoryStatusStore {
  get(): SidebarSemanticMemoryStatus | null;
  set(status: SidebarSemanticMemoryStatus | null): void;
  subscribe(listener: () => void): () => void;
}

export function createMemoryStatusStore(): MemoryStatusStore {
  let status: SidebarSemanticMemoryStatus | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => status,
    set(next) {
      if (next === status) return;
      status = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** Provided by the page around the sidebar and the chat area; none in a test that renders either alone. */
export const MemoryStatusContext = createContext<MemoryStatusStore | null>(null);

const NO_STORE = { get: () => null, subscribe: () => () => {} };

/** The notice of the shared status: none while memory is fine, off, or its status unknown. */
export function useMemoryNotice(lang: UiLanguage): MemoryNotice | null {
  const store = useContext(MemoryStatusContext) ?? NO_STORE;
  const status = useSyncExternalStore(store.subscribe, store.get);
  return useMemo(() => memoryNotice(status, lang), [status, lang]);
}
