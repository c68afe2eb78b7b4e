// A loader whose calls are numbered: only the newest call may apply its
// result, log its failure or clear the loading flag, so a late reply of an
// older call is dropped. A newest call that failed for the connection (the
// core went while it waited) loads again, silently, once the page is back.
import { logCallFailure, readAgainOnceBack, type CallLog, type ConnectionSource } from '../bridge/connection';

export interface SequencedLoaderDeps<T> {
  load: () => Promise<T>;
  apply: (value: T) => void;
  /** Told when the newest call starts (true, unless silent) and ends (false). */
  setLoading?: (loading: boolean) => void;
  failureText: string;
  /** Tells when the page is back on its core, for a load that failed for the connection. */
  connection: Pick<ConnectionSource, 'onReconnect'>;
  log?: CallLog;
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
  const again = readAgainOnceBack(deps.connection.onReconnect, () => void loader.run({ silent: true }));
  const loader: SequencedLoader = {
    async run({ silent = false } = {}) {
      if (stopped) return;
      const mine = ++sequence;
      if (!silent) deps.setLoading?.(true);
      const newest = () => !stopped && mine === sequence;
      try {
        const value = await deps.load();
        if (newest()) deps.apply(value);
      } catch (error) {
        if (newest() && !logCallFailure(log, deps.failureText, error)) again.onceBack();
      } finally {
        if (newest()) deps.setLoading?.(false);
      }
    },
    stop() {
      stopped = true;
      again.stop();
    },
  };
  return loader;
}
