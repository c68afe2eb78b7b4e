// Finished "mcp" and "skills" tool calls of the current session that changed
// servers or skills, turned into refresh targets once per tool call.
import type { RefreshTargets } from './refreshTokens';

export interface WatchedItem {
  toolName?: unknown;
  toolCallId?: unknown;
  status?: unknown;
  args?: unknown;
}

const CHANGING_ACTIONS: Record<string, { actions: ReadonlySet<string>; targets: RefreshTargets }> = {
  mcp: { actions: new Set(['install', 'enable', 'disable', 'delete']), targets: { mcp: true, mentions: true, system: true } },
  skills: {
    actions: new Set(['create', 'update', 'install', 'enable', 'disable', 'delete']),
    targets: { skills: true, mentions: true },
  },
};

const lowered = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

/** The targets of a completed changing call with an id, else none. */
function qualifying(item: WatchedItem): { id: string; targets: RefreshTargets } | null {
  const tool = CHANGING_ACTIONS[lowered(item.toolName)];
  const action = lowered((item.args as { action?: unknown } | null | undefined)?.action);
  const id = typeof item.toolCallId === 'string' ? item.toolCallId.trim() : '';
  if (!tool || !tool.actions.has(action) || item.status !== 'completed' || !id) return null;
  return { id, targets: tool.targets };
}

export interface ToolChangeWatcher {
  /** The targets to refresh for this look at the session's progress; null when nothing is to refresh. */
  check(sessionId: string | null, items: readonly WatchedItem[]): RefreshTargets | null;
}

export function createToolChangeWatcher(): ToolChangeWatcher {
  const handled = new Set<string>();
  let lastSession: string | null | undefined;
  return {
    check(sessionId, items) {
      const found = items.map(qualifying).filter((entry) => entry !== null);
      if (sessionId !== lastSession) {
        // What a session already holds when it is opened was done before: nothing to refresh.
        lastSession = sessionId;
        for (const entry of found) handled.add(entry.id);
        return null;
      }
      if (items.length === 0) {
        handled.clear();
        return null;
      }
      const union: RefreshTargets = {};
      let any = false;
      for (const entry of found) {
        if (handled.has(entry.id)) continue;
        handled.add(entry.id);
        Object.assign(union, entry.targets);
        any = true;
      }
      return any ? union : null;
    },
  };
}
