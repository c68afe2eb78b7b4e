// The usage shown in the settings: one load at once and then every minute,
// never two at a time, the load in flight aborted when the poll stops.
import { failureText } from '../errors/failureText';
import { toUsageDisplay, type UsageDisplay, type UsageRecord } from './usageDisplay';

export interface UsagePollState {
  usage: UsageDisplay | null;
  isLoading: boolean;
  error: string | null;
  lastUpdatedAt: number | null;
}

export const USAGE_POLL_MS = 60_000;
export const IDLE_USAGE_STATE: UsagePollState = { usage: null, isLoading: false, error: null, lastUpdatedAt: null };

export interface UsagePollClock {
  now(): number;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const pageUsageClock: UsagePollClock = {
  now: () => Date.now(),
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

const isAbort = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

/** Starts polling; the returned function stops it. Every state change is handed to `publish`. */
export function startUsagePoll(
  fetchUsage: (signal: AbortSignal) => Promise<UsageRecord>,
  publish: (state: UsagePollState) => void,
  clock: UsagePollClock = pageUsageClock,
): () => void {
  let state: UsagePollState = { usage: null, isLoading: true, error: null, lastUpdatedAt: null };
  let inFlight: AbortController | null = null;
  let stopped = false;
  const set = (next: UsagePollState) => {
    state = next;
    publish(next);
  };
  publish(state);

  const load = async () => {
    if (inFlight || stopped) return;
    const controller = new AbortController();
    inFlight = controller;
    if (!state.usage && !state.isLoading) set({ ...state, isLoading: true });
    try {
      const usage = toUsageDisplay(await fetchUsage(controller.signal));
      if (controller.signal.aborted) return;
      set({ usage, isLoading: false, error: null, lastUpdatedAt: usage ? clock.now() : null });
    } catch (error) {
      if (controller.signal.aborted || isAbort(error)) return;
      set({ ...state, isLoading: false, error: failureText(error) || 'Failed to fetch usage info' });
    } finally {
      if (inFlight === controller) inFlight = null;
    }
  };

  void load();
  const timer = clock.setInterval(() => void load(), USAGE_POLL_MS);
  return () => {
    stopped = true;
    clock.clearInterval(timer);
    inFlight?.abort();
    inFlight = null;
  };
}
