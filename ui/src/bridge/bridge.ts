// The page's link to the core: one WebSocket to the bridge that served the
// page. The first frame presents the window's token; a call is
// {id, cmd, args} and is answered {id, ok, value} or {id, ok: false, error};
// events arrive as {event, payload}.

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type Unlisten = () => void;
/** A reply's record before the interface has read it: the record's keys (generated/records.ts), any values. */
export type Unread<T> = { [K in keyof T]?: unknown };
export type Listen = <T = unknown>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;

export interface Bridge {
  invoke: Invoke;
  listen: Listen;
  /**
   * Called each time a socket opens again after the first: events sent while
   * the page had none were missed. Answers the function that ends the call.
   */
  onReconnect?: (listener: () => void) => Unlisten;
  /**
   * Called when the socket that had opened is lost (true) and when one opens again (false);
   * meanwhile the bridge keeps trying while someone listens. Answers the function that ends the call.
   */
  onConnectionLost?: (listener: (lost: boolean) => void) => Unlisten;
  /** Whether the page had the core and has lost it, and is trying to reach it again. */
  connectionLost?: () => boolean;
}

/** The part of a WebSocket the bridge uses (a double in tests). */
export interface BridgeSocket {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface BridgeClock {
  setTimeout(callback: () => void, ms: number): unknown;
}

export interface BridgeOptions {
  url: string;
  token: string;
  createSocket?: (url: string) => BridgeSocket;
  clock?: BridgeClock;
  /** Wait before reconnecting a closed socket while someone listens. */
  reconnectDelayMs?: number;
}

export const CONNECTION_LOST_TEXT = "The connection to the core was closed.";

const SOCKET_OPEN = 1;

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export function createBridge(options: BridgeOptions): Bridge {
  const createSocket = options.createSocket ?? ((url: string) => new WebSocket(url) as unknown as BridgeSocket);
  const clock: BridgeClock = options.clock ?? { setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms) };
  const reconnectDelayMs = options.reconnectDelayMs ?? 1000;

  let socket: BridgeSocket | null = null;
  let open = false;
  let reconnectScheduled = false;
  let nextId = 1;
  const waiting: string[] = [];
  const pending = new Map<number, PendingCall>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const reconnectListeners = new Set<() => void>();
  const lostListeners = new Set<(lost: boolean) => void>();
  let opened = 0;
  let lost = false;

  function setLost(next: boolean) {
    if (next === lost) return;
    lost = next;
    for (const listener of [...lostListeners]) {
      try {
        listener(next);
      } catch (error) {
        console.error("Connection handler failed:", error);
      }
    }
  }

  function deliver(frame: Record<string, unknown>) {
    if (typeof frame.event === "string") {
      for (const handler of [...(listeners.get(frame.event) ?? [])]) {
        try {
          handler(frame.payload);
        } catch (error) {
          console.error("Event handler failed:", error);
        }
      }
      return;
    }
    if (typeof frame.id !== "number") return;
    const call = pending.get(frame.id);
    if (!call) return;
    pending.delete(frame.id);
    if (frame.ok === true) call.resolve(frame.value);
    else call.reject(new Error(typeof frame.error === "string" ? frame.error : "The core refused the call."));
  }

  function connect() {
    const current = createSocket(options.url);
    socket = current;
    open = false;
    current.onopen = () => {
      if (socket !== current) return;
      open = true;
      current.send(JSON.stringify({ token: options.token }));
      for (const text of waiting.splice(0)) current.send(text);
      setLost(false);
      if (++opened === 1) return;
      for (const listener of [...reconnectListeners]) {
        try {
          listener();
        } catch (error) {
          console.error("Reconnect handler failed:", error);
        }
      }
    };
    current.onmessage = (event) => {
      if (socket !== current || typeof event.data !== "string") return;
      let frame: unknown;
      try {
        frame = JSON.parse(event.data);
      } catch {
        return;
      }
      if (frame && typeof frame === "object") deliver(frame as Record<string, unknown>);
    };
    current.onerror = () => {};
    current.onclose = () => {
      if (socket !== current) return;
      socket = null;
      open = false;
      waiting.length = 0;
      const lostCalls = [...pending.values()];
      pending.clear();
      for (const call of lostCalls) call.reject(new Error(CONNECTION_LOST_TEXT));
      // Lost once it had opened: a first socket that never opened is still connecting.
      if (opened > 0) setLost(true);
      // Events reach only a connected page, so a listening page comes back.
      if (listeners.size > 0 && !reconnectScheduled) {
        reconnectScheduled = true;
        clock.setTimeout(() => {
          reconnectScheduled = false;
          if (!socket && listeners.size > 0) connect();
        }, reconnectDelayMs);
      }
    };
  }

  function send(text: string) {
    if (!socket) connect();
    if (open && socket && socket.readyState === SOCKET_OPEN) socket.send(text);
    else waiting.push(text);
  }

  const invoke: Invoke = <T,>(command: string, args: Record<string, unknown> = {}) =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      send(JSON.stringify({ id, cmd: command, args }));
    });

  const listen: Listen = async <T,>(event: string, handler: (payload: T) => void) => {
    const wrapped = handler as (payload: unknown) => void;
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    handlers.add(wrapped);
    if (!socket) connect();
    return () => {
      const current = listeners.get(event);
      if (!current) return;
      current.delete(wrapped);
      if (current.size === 0) listeners.delete(event);
    };
  };

  const onReconnect = (listener: () => void): Unlisten => {
    reconnectListeners.add(listener);
    return () => void reconnectListeners.delete(listener);
  };

  const onConnectionLost = (listener: (lost: boolean) => void): Unlisten => {
    lostListeners.add(listener);
    return () => void lostListeners.delete(listener);
  };

  return { invoke, listen, onReconnect, onConnectionLost, connectionLost: () => lost };
}
