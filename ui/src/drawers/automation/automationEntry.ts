// The Automations entry: the task list, loaded on start, when the automation
// counter changes and (silently) when the core broadcasts the control plane
// after a task changed, and again silently every 12 s while the page is
// connected to its core (a reload put off while it was not runs once it is
// back); an equal list keeps the current one so nothing downstream draws again.
import { useEffect, useMemo, useRef, useState } from 'react';
import { whileConnected } from '../../bridge/connection';
import { pageConnection } from '../../bridge/page';
import { t } from '../../i18n/catalogue';
import { pageClock } from '../clock';
import type { EntryContext } from '../entryContext';
import { createSequencedLoader, type SequencedLoader } from '../sequencedLoader';
import type { EntryInput } from '../workbenchEntry';
import { createSchedulerApi, type SchedulerTask } from './schedulerApi';
import { activeTasks, sameTaskList } from './schedulerTasks';

export const AUTOMATION_POLL_MS = 12_000;

export function useAutomationEntry({ invoke, inShell, uiLanguage, tokens, runningRequests, listen, connection = pageConnection }: EntryContext): EntryInput {
  const [tasks, setTasks] = useState<SchedulerTask[] | null>(null);
  const [loading, setLoading] = useState(inShell);
  const loader = useRef<SequencedLoader | null>(null);
  useEffect(() => {
    const api = createSchedulerApi(invoke, () => inShell);
    const created = createSequencedLoader({
      load: () => api.listTasks(),
      apply: (next: SchedulerTask[]) => setTasks((current) => (current && sameTaskList(current, next) ? current : next)),
      setLoading,
      failureText: 'Failed to load automation tasks:',
      connection,
    });
    loader.current = created;
    if (!inShell) return () => created.stop();
    const reloads = whileConnected(connection, () => void created.run({ silent: true }));
    let timer: unknown = null;
    const poll = () => {
      timer = pageClock.setTimeout(() => {
        reloads.tick();
        poll();
      }, AUTOMATION_POLL_MS);
    };
    poll();
    return () => {
      created.stop();
      reloads.stop();
      pageClock.clearTimeout(timer);
    };
  }, [invoke, inShell, connection]);
  useEffect(() => {
    if (inShell) void loader.current?.run();
  }, [invoke, inShell, tokens.automation]);
  // A task scheduled from chat (or changed anywhere) is followed at once.
  useEffect(() => {
    if (!inShell || !listen) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen('control-plane-updated', () => void loader.current?.run({ silent: true })).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (failure) => console.error('Failed to listen for control-plane updates:', failure),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [listen, inShell]);
  const active = useMemo(() => (tasks ? activeTasks(tasks, Date.now()).length : 0), [tasks]);
  return useMemo(
    () => ({
      kind: 'automation',
      label: t('drawers.label.automation', uiLanguage),
      summaryText: t('drawers.summary.automations', uiLanguage, { active, running: runningRequests }),
      badgeCount: active,
      loading,
    }),
    [active, runningRequests, loading, uiLanguage],
  );
}
