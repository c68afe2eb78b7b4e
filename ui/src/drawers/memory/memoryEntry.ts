// The Memories entry: the overview's summary and memory status, loaded on
// start, when the memory counter changes, when the interface language changes
// and whenever the core says the memory state changed ("memory:status-changed":
// an index write, a recall that could not run, a switch, a clear, a rebuild).
import { useContext, useEffect, useMemo, useRef, useState } from 'react';
import { pageConnection } from '../../bridge/page';
import { t } from '../../i18n/catalogue';
import type { EntryContext } from '../entryContext';
import { createSequencedLoader, type SequencedLoader } from '../sequencedLoader';
import type { EntryInput } from '../workbenchEntry';
import { createMemoryApi, type SidebarMemorySummary, type SidebarSemanticMemoryStatus } from './memoryApi';
import { memoryNotice } from './memoryNotice';
import { MemoryStatusContext } from './memoryNoticeFeed';
import { memorySummaryText } from './memorySummary';

export const MEMORY_STATUS_EVENT = 'memory:status-changed';

interface Shown {
  summary: SidebarMemorySummary;
  status: SidebarSemanticMemoryStatus | null;
}

const sameShown = (a: Shown | null, b: Shown) =>
  a !== null && a.summary.rules_ready === b.summary.rules_ready && a.summary.memory_enabled === b.summary.memory_enabled &&
  a.summary.setup_state === b.summary.setup_state && a.summary.entry_count === b.summary.entry_count &&
  (a.status?.last_error ?? null) === (b.status?.last_error ?? null) && (a.status?.setup_state ?? null) === (b.status?.setup_state ?? null);

export function useMemoryEntry({ invoke, inShell, uiLanguage, tokens, listen, connection = pageConnection }: EntryContext): EntryInput {
  const [shown, setShown] = useState<Shown | null>(null);
  // The composer's memory note reads what this entry loads.
  const shared = useContext(MemoryStatusContext);
  const store = useRef(shared);
  store.current = shared;
  const [loading, setLoading] = useState(inShell);
  const language = useRef(uiLanguage);
  language.current = uiLanguage;
  // Made by the effect that stops it: a second setup pass (strict mode) gets a fresh loader.
  const loader = useRef<SequencedLoader | null>(null);
  useEffect(() => {
    const api = createMemoryApi(invoke, () => inShell);
    const created = createSequencedLoader({
      load: () =>
        api.getMemoryOverview(language.current).then((response): Shown => ({ summary: response.summary, status: response.semantic_memory })),
      apply: (next: Shown) => {
        setShown((current) => (sameShown(current, next) ? current : next));
        store.current?.set(next.status);
      },
      setLoading,
      failureText: 'Failed to load sidebar memory items:',
      connection,
    });
    loader.current = created;
    return () => created.stop();
  }, [invoke, inShell, connection]);
  useEffect(() => {
    if (inShell) void loader.current?.run();
  }, [invoke, inShell, uiLanguage, tokens.memory]);
  useEffect(() => {
    if (!inShell || !listen) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen(MEMORY_STATUS_EVENT, () => void loader.current?.run({ silent: true })).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (failure) => console.error('Failed to listen for memory status changes:', failure),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [listen, inShell]);
  return useMemo(
    () => ({
      kind: 'memory',
      label: t('drawers.label.memory', uiLanguage),
      summaryText: memorySummaryText(shown?.summary, uiLanguage, shown?.status),
      badgeCount: shown?.summary.entry_count ?? null,
      loading,
      hasIssueDot: memoryNotice(shown?.status, uiLanguage) !== null,
    }),
    [shown, loading, uiLanguage],
  );
}
