// A loader whose calls are numbered: only the newest call may apply its
// result, log its failure or clear the loading flag, so a late reply of an
// older call is dropped. A load the connection cut (the core went while it
// waited) is made again once the page is back, and the call answers then.
import { readThroughLoss, type ConnectionSource } from '../bridge/connection';

export interface SequencedLoaderDeps<T> {
  load: () => Promise<T>;
  apply: (value: T) => void;
  /** Told when the newest call starts (true, unless silent) and ends (false). */
  setLoading?: (loading: boolean) => void;
  failureText: string;
  /** Tells when the page is back on its core, for a load that failed for the connection. */
  connection: Pick<ConnectionSource, 'onReconnect'>;
  log?: { error(...args: unknown[]): void };
}

export interface SequencedLoader {
  run(options?: { silent?: boolean }): Promise<void>;
  /** No reply applies any more, also of calls in flight. */
  stop(): void;
}

export function createSequencedLoader<T>(deps: SequencedLoaderDeps<T>): SequencedLoader {
  const log = deps.log ?? console;
  let sequence = 0;
  let stopped = false;
  return {
    async run({ silent = false } = {}) {
      if (stopped) return;
      const mine = ++sequence;
      if (!silent) deps.setLoading?.(true);
      const newest = () => !stopped && mine === sequence;
      try {
        const value = await readThroughLoss(deps.connection.onReconnect, deps.load);
        if (newest()) deps.apply(value);
      } catch (error) {
        if (newest()) log.error(deps.failureText, error);
      } finally {
        if (newest()) deps.setLoading?.(false);
      }
    },
    stop() {
      stopped = true;
    },
  };
}
