// The Outputs entry: "Total <n> items" from the outputs summary, loaded on
// start and when the outputs counter changes, silently after each click on
// the entry, and silently with a rescan 400 ms after the last "chat:done".
import { useEffect, useMemo, useRef, useState } from 'react';
import { pageConnection } from '../../bridge/page';
import { t } from '../../i18n/catalogue';
import { pageClock } from '../clock';
import type { EntryContext } from '../entryContext';
import { createSequencedLoader, type SequencedLoader } from '../sequencedLoader';
import type { EntryInput } from '../workbenchEntry';
import { createOutputsApi } from './outputsApi';

export const OUTPUTS_DONE_DELAY_MS = 400;

export function useOutputsEntry({ invoke, listen, inShell, uiLanguage, tokens, clicks, connection = pageConnection }: EntryContext): EntryInput {
  const [count, setCount] = useState(0);
  const [loading, setLoading] = useState(inShell);
  const loader = useRef<SequencedLoader | null>(null);
  // Which rescan the next load asks for; the loader's calls share one sequence.
  const force = useRef(false);
  useEffect(() => {
    const api = createOutputsApi(invoke, () => inShell);
    const created = createSequencedLoader({
      load: () => {
        const forced = force.current;
        force.current = false;
        return api.getSummary(forced);
      },
      apply: (summary: { count: number }) => setCount(summary.count),
      setLoading,
      failureText: 'Failed to load output files summary:',
      connection,
    });
    loader.current = created;
    if (!inShell || !listen) return () => created.stop();
    let timer: unknown = null;
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen('chat:done', () => {
      pageClock.clearTimeout(timer);
      timer = pageClock.setTimeout(() => {
        force.current = true;
        void created.run({ silent: true });
      }, OUTPUTS_DONE_DELAY_MS);
    }).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (error) => console.error('Failed to listen for output summary refresh events:', error),
    );
    return () => {
      gone = true;
      created.stop();
      pageClock.clearTimeout(timer);
      unlisten?.();
    };
  }, [invoke, listen, inShell, connection]);
  useEffect(() => {
    if (inShell) void loader.current?.run();
  }, [invoke, inShell, tokens.outputs]);
  const outputClicks = clicks?.outputs ?? 0;
  const seenClicks = useRef(outputClicks);
  useEffect(() => {
    if (outputClicks === seenClicks.current) return;
    seenClicks.current = outputClicks;
    if (inShell) void loader.current?.run({ silent: true });
  }, [outputClicks, inShell]);
  return useMemo(
    () => ({
      kind: 'outputs',
      label: t('drawers.label.outputs', uiLanguage),
      summaryText: t('drawers.summary.outputs', uiLanguage, { n: count }),
      badgeCount: null,
      loading,
    }),
    [count, loading, uiLanguage],
  );
}
