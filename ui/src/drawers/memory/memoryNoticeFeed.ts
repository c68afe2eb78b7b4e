// The memory notice under the composer: the memory status read when the page
// starts and again on every "memory:status-changed", so a turn whose recall
// could not run, a chat that memory skipped and memory that stopped are said
// where the user types, not only in the sidebar.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { Invoke, Listen } from '../../bridge/bridge';
import type { CoreCommands } from '../../bridge/coreCommands';
import type { UiLanguage } from '../../i18n/types';
import { createMemoryApi, type SidebarSemanticMemoryStatus } from './memoryApi';
import { MEMORY_STATUS_EVENT } from './memoryEntry';
import { memoryNotice, type MemoryNotice } from './memoryNotice';

/** None outside the shell, before the core's commands are known, or for a core without the memory overview. */
export function useMemoryNotice(
  invoke: Invoke | undefined, listen: Listen | undefined, commands: CoreCommands, lang: UiLanguage,
): MemoryNotice | null {
  const known = useSyncExternalStore(commands.subscribe, commands.known);
  const [status, setStatus] = useState<SidebarSemanticMemoryStatus | null>(null);
  useEffect(() => {
    if (!invoke || !listen || !known || !commands.has('sidebar_get_memory_overview')) return;
    const api = createMemoryApi(invoke, () => true);
    let gone = false;
    let unlisten: (() => void) | null = null;
    let loads = 0;
    // Only the newest load's answer counts.
    const load = () => {
      const mine = ++loads;
      api.getMemoryOverview().then(
        (response) => !gone && mine === loads && setStatus(response.semantic_memory),
        (failure) => console.error('Failed to load the memory status:', failure),
      );
    };
    load();
    listen(MEMORY_STATUS_EVENT, load).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (failure) => console.error('Failed to listen for memory status changes:', failure),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [invoke, listen, commands, known]);
  return useMemo(() => memoryNotice(status, lang), [status, lang]);
}
