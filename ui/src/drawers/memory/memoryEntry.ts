// The Memories entry: the overview's summary, loaded on start, when the
// memory counter changes and when the interface language changes.
import { useEffect, useMemo, useRef, useState } from 'react';
import { t } from '../../i18n/catalogue';
import type { EntryContext } from '../entryContext';
import { createSequencedLoader, type SequencedLoader } from '../sequencedLoader';
import type { EntryInput } from '../workbenchEntry';
import { createMemoryApi, type SidebarMemorySummary } from './memoryApi';
import { memorySummaryText } from './memorySummary';

const sameSummary = (a: SidebarMemorySummary | null, b: SidebarMemorySummary) =>
  a !== null && a.rules_ready === b.rules_ready && a.memory_enabled === b.memory_enabled &&
  a.setup_state === b.setup_state && a.entry_count === b.entry_count;

export function useMemoryEntry({ invoke, inShell, uiLanguage, tokens }: EntryContext): EntryInput {
  const [summary, setSummary] = useState<SidebarMemorySummary | null>(null);
  const [loading, setLoading] = useState(inShell);
  const language = useRef(uiLanguage);
  language.current = uiLanguage;
  // Made by the effect that stops it: a second setup pass (strict mode) gets a fresh loader.
  const loader = useRef<SequencedLoader | null>(null);
  useEffect(() => {
    const api = createMemoryApi(invoke, () => inShell);
    const created = createSequencedLoader({
      load: () => api.getMemoryOverview(language.current).then((response) => response.summary),
      apply: (next: SidebarMemorySummary) => setSummary((current) => (sameSummary(current, next) ? current : next)),
      setLoading,
      failureText: 'Failed to load sidebar memory items:',
    });
    loader.current = created;
    return () => created.stop();
  }, [invoke, inShell]);
  useEffect(() => {
    if (inShell) void loader.current?.run();
  }, [invoke, inShell, uiLanguage, tokens.memory]);
  return useMemo(
    () => ({
      kind: 'memory',
      label: t('drawers.label.memory', uiLanguage),
      summaryText: memorySummaryText(summary, uiLanguage),
      badgeCount: summary?.entry_count ?? null,
      loading,
    }),
    [summary, loading, uiLanguage],
  );
}
