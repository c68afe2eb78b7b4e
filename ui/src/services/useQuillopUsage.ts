// The usage poll bound to a component: restarted on every credential
// revision, stopped when disabled or unmounted.
import { useEffect, useState } from 'react';
import type { UsageRecord } from './usageDisplay';
import { IDLE_USAGE_STATE, pageUsageClock, startUsagePoll, type UsagePollClock, type UsagePollState } from './usagePoll';

export function useQuillopUsage(
  options: { enabled: boolean; credentialRevision: string },
  fetchUsage: (signal: AbortSignal) => Promise<UsageRecord>,
  clock: UsagePollClock = pageUsageClock,
): UsagePollState {
  const [state, setState] = useState<UsagePollState>(IDLE_USAGE_STATE);
  const { enabled, credentialRevision } = options;
  useEffect(() => {
    if (!enabled) {
      setState(IDLE_USAGE_STATE);
      return undefined;
    }
    return startUsagePoll(fetchUsage, setState, clock);
    // The fetch function and clock are fixed per page; a revision change restarts the poll.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, credentialRevision]);
  return state;
}
