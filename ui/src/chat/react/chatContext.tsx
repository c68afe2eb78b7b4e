import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from 'react';
import type { ChatSystem } from '../runtime/chatSystem';
import type { PublishedChatState } from '../runtime/publishedState';

export const ChatSystemContext = createContext<ChatSystem | null>(null);

// Saves every open session when the window is hidden or about to close.
export function watchWindowForFlush(system: Pick<ChatSystem, 'flushAll'>, doc: Document, win: Window): () => void {
  const onVisibility = () => {
    if (doc.visibilityState === 'hidden') system.flushAll();
  };
  const onLeave = () => system.flushAll();
  doc.addEventListener('visibilitychange', onVisibility);
  win.addEventListener('pagehide', onLeave);
  win.addEventListener('beforeunload', onLeave);
  return () => {
    doc.removeEventListener('visibilitychange', onVisibility);
    win.removeEventListener('pagehide', onLeave);
    win.removeEventListener('beforeunload', onLeave);
  };
}

export function ChatSystemProvider({ system, children }: { system: ChatSystem; children: ReactNode }) {
  useEffect(() => watchWindowForFlush(system, document, window), [system]);
  return <ChatSystemContext.Provider value={system}>{children}</ChatSystemContext.Provider>;
}

export function useChatSystem(): ChatSystem {
  const system = useContext(ChatSystemContext);
  if (!system) throw new Error('useChatSystem must be used within ChatSystemProvider');
  return system;
}

// The runtime's published state; a component redraws only when it changes.
export function useChatState(): PublishedChatState {
  const system = useChatSystem();
  return useSyncExternalStore(system.subscribe, system.getState);
}
