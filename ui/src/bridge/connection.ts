// What the page's calls know of its connection to the core: its state for the periodic calls, and
// what a call that failed for the connection does (is no error; a read is made again once the page is back).
import { failedForConnection, type ConnectionState, type Unlisten } from "./bridge";

/** The connection's state and its changes: the page's bridge (`pageConnection`), a double in tests. */
export interface ConnectionSource {
  state(): ConnectionState;
  subscribe(listener: (state: ConnectionState) => void): Unlisten;
  /** See `Bridge.onReconnect`: the page is back on its core after it lost it, or took a new token. */
  onReconnect(listener: () => void): Unlisten;
}

export interface CallLog {
  error(...args: unknown[]): void;
  warn(...args: unknown[]): void;
}

/**
 * Logs a call that failed and answers whether the core refused it. The core's refusal is an error. A call
 * that failed for the connection (the core ended or was killed while it waited, or does not take the
 * page's token) is only a warning: the page already says it has lost its core.
 */
export function logCallFailure(log: CallLog, text: string, error: unknown): boolean {
  if (failedForConnection(error)) {
    log.warn(text, error);
    return false;
  }
  log.error(text, error);
  return true;
}

export interface ConnectedTicks {
  /** Runs the call now if the page is connected, else once the connection is back. */
  tick(): void;
  /** Stops watching the connection; a call put off until it is back is dropped. */
  stop(): void;
}

/**
 * A periodic call to the core that asks nothing while the page knows the core is gone or refuses its
 * token: a tick then only notes that it fell, and the call runs once as soon as the connection is back.
 */
export function whileConnected(connection: ConnectionSource, call: () => void): ConnectedTicks {
  let missed = false;
  let stopped = false;
  const unsubscribe = connection.subscribe((state) => {
    if (stopped || state !== "connected" || !missed) return;
    missed = false;
    call();
  });
  return {
    tick() {
      if (stopped) return;
      if (connection.state() === "connected") call();
      else missed = true;
    },
    stop() {
      stopped = true;
      unsubscribe();
    },
  };
}

/**
 * Makes a read of the core; while it fails for the connection (the core ended or was killed while it
 * waited, or does not take the page's token), makes it again each time the page is back on its core, so
 * it answers once the core can and its caller never sees the loss. The core's refusal fails it. Without a
 * way to tell that the page is back (no bridge that reconnects), the read is made once.
 */
export function readThroughLoss<T>(onReconnect: ConnectionSource["onReconnect"] | undefined, read: () => Promise<T>): Promise<T> {
  if (!onReconnect) return read();
  const again = (error: unknown): Promise<T> => {
    if (!failedForConnection(error)) return Promise.reject(error);
    return new Promise<T>((resolve) => {
      const off = onReconnect(() => {
        off();
        resolve(read().catch(again));
      });
    });
  };
  return read().catch(again);
}
