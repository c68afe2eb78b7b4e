// The frame's side of the workbench: the active drawer, the refresh
// counters, and the refresh after the agent changed skills or MCP servers.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PublishedChatState } from '../chat/runtime/publishedState';
import type { ProgressItem } from '../chat/progress/types';
import { trackUiEvent } from '../telemetry/telemetry';
import { toggledDrawer, type DrawerKind } from './drawerKinds';
import { initialRefreshTokens, refreshSidebarSummaries, type RefreshTargets, type SidebarRefreshTokens } from './refreshTokens';
import { createToolChangeWatcher } from './toolChangeWatcher';
import { DRAWER_CHANGE_TARGETS } from './workbenchEntries';

interface ChatStateSource {
  subscribe: (listener: () => void) => () => void;
  getState: () => PublishedChatState;
}

function sessionProgressItems(state: PublishedChatState): ProgressItem[] {
  return [...Object.values(state.progressByMessageId).flat(), ...state.progressHistory];
}

/** Watches the current session's progress and asks for the targets of newly finished changing calls. */
export function useToolChangeRefresh(chat: ChatStateSource, refresh: (targets: RefreshTargets) => void): void {
  const latest = useRef(refresh);
  latest.current = refresh;
  useEffect(() => {
    const watcher = createToolChangeWatcher();
    let seen: [string | null, unknown, unknown] | null = null;
    const look = () => {
      const state = chat.getState();
      if (seen && seen[0] === state.sessionId && seen[1] === state.progressByMessageId && seen[2] === state.progressHistory) return;
      seen = [state.sessionId, state.progressByMessageId, state.progressHistory];
      const targets = watcher.check(state.sessionId, sessionProgressItems(state));
      if (targets) latest.current(targets);
    };
    look();
    return chat.subscribe(look);
  }, [chat]);
}

export interface Workbench {
  activeWorkspaceDrawer: DrawerKind | null;
  sidebarRefreshTokens: SidebarRefreshTokens;
  mentionCatalogRefreshToken: number;
  handleOpenWorkspaceDrawer: (kind: DrawerKind) => void;
  /** Opens a drawer (never closes it, unlike the sidebar entry's toggle). */
  showWorkspaceDrawer: (kind: DrawerKind) => void;
  closeWorkspaceDrawer: () => void;
  refreshSidebarSummaries: (targets?: RefreshTargets) => void;
  /** A drawer's `onChanged`. */
  handleDrawerChanged: (kind: DrawerKind) => void;
}

export function useWorkbench(chat: ChatStateSource, track: typeof trackUiEvent = trackUiEvent): Workbench {
  const [active, setActive] = useState<DrawerKind | null>(null);
  const [tokens, setTokens] = useState<SidebarRefreshTokens>(initialRefreshTokens);
  const activeNow = useRef(active);
  activeNow.current = active;
  const handleOpenWorkspaceDrawer = useCallback(
    (kind: DrawerKind) => {
      setActive(toggledDrawer(activeNow.current, kind));
      void track('ui.page_view', { page_name: kind });
    },
    [track],
  );
  const closeWorkspaceDrawer = useCallback(() => setActive(null), []);
  const showWorkspaceDrawer = useCallback((kind: DrawerKind) => setActive(kind), []);
  const refresh = useCallback((targets?: RefreshTargets) => setTokens((current) => refreshSidebarSummaries(current, targets)), []);
  const handleDrawerChanged = useCallback((kind: DrawerKind) => refresh(DRAWER_CHANGE_TARGETS[kind]), [refresh]);
  useToolChangeRefresh(chat, refresh);
  return {
    activeWorkspaceDrawer: active,
    sidebarRefreshTokens: tokens,
    mentionCatalogRefreshToken: tokens.mentions,
    handleOpenWorkspaceDrawer,
    showWorkspaceDrawer,
    closeWorkspaceDrawer,
    refreshSidebarSummaries: refresh,
    handleDrawerChanged,
  };
}
