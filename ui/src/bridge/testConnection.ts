import { createBridge, type Bridge, type BridgeFailure, type BridgeSocket, type ConnectionState } from "./bridge";
import type { ConnectionSource } from "./connection";

// A socket of the bridge whose other end the test plays: it records the frames the page sends, and
// the test opens it, answers and closes it as the core would.
export class TestSocket implements BridgeSocket {
  readyState = 0;
  sent: unknown[] = [];
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code?: number }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.drop();
  }
  accept() {
    this.readyState = 1;
    this.onopen?.({});
  }
  push(frame: unknown) {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }
  /** Answers the last call sent, as the core answers any call on a socket whose token it took. */
  answerLast(frame: { ok: boolean; value?: unknown; error?: string }) {
    this.push({ id: (this.sent.at(-1) as { id: number }).id, ...frame });
  }
  drop(code = 1006) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

/**
 * A connection to the core whose state the test sets; `listeners` counts who still watches it. Becoming
 * connected after it was not tells those waiting for the page to be back, as the bridge does.
 */
export function testConnection(initial: ConnectionState = "connected") {
  let state = initial;
  const told = new Set<(state: ConnectionState) => void>();
  const back = new Set<() => void>();
  const connection: ConnectionSource = {
    state: () => state,
    subscribe(listener) {
      told.add(listener);
      return () => void told.delete(listener);
    },
    onReconnect(listener) {
      back.add(listener);
      return () => void back.delete(listener);
    },
  };
  const become = (next: ConnectionState) => {
    const returned = next === "connected" && state !== "connected";
    state = next;
    for (const listener of [...told]) listener(next);
    if (returned) for (const listener of [...back]) listener();
  };
  return { connection, become, listeners: () => told.size + back.size };
}

/** The connection of a bridge, as the page's periodic calls and reads see it. */
export const connectionOf = (bridge: Bridge): ConnectionSource => ({
  state: bridge.connectionState!,
  subscribe: bridge.onConnectionChange!,
  onReconnect: bridge.onReconnect!,
});

/** A bridge whose sockets are test sockets, and whose reconnect timers wait for the test to run them. */
export function bridgeOverTestSockets(failure: (why: BridgeFailure) => Error = (why) => new Error(why)) {
  const sockets: TestSocket[] = [];
  const timers: { callback: () => void; ms: number }[] = [];
  const bridge = createBridge({
    url: "ws://127.0.0.1:4000/bridge",
    token: "tok",
    createSocket: (url) => {
      const socket = new TestSocket(url);
      sockets.push(socket);
      return socket;
    },
    clock: { setTimeout: (callback, ms) => timers.push({ callback, ms }) },
    failure,
  });
  return { bridge, sockets, timers };
}
