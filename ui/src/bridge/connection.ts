// What the page's periodic calls know of its connection to the core.
import type { ConnectionState, Unlisten } from "./bridge";

/** The connection's state and its changes: the page's bridge (`pageConnection`), a double in tests. */
export interface ConnectionSource {
  state(): ConnectionState;
  subscribe(listener: (state: ConnectionState) => void): Unlisten;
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
