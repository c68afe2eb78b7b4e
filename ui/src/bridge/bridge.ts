// The page's link to the core: one WebSocket to the bridge that served the
// page. The first frame presents the window's token; a call is
// {id, cmd, args} and is answered {id, ok, value} or {id, ok: false, error};
// events arrive as {event, payload}. The core closes a socket whose token it
// does not take with the close code 1008 (a core started since the page's
// address was made holds new tokens), and answers calls only on a socket whose
// token it took.

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type Unlisten = () => void;
/** A reply's record before the interface has read it: the record's keys (generated/records.ts), any values. */
export type Unread<T> = { [K in keyof T]?: unknown };
export type Listen = <T = unknown>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;

export interface Bridge {
  invoke: Invoke;
  listen: Listen;
  /**
   * Called each time a socket opens again after the first and the core has taken its token: events
   * sent while the page had none were missed. Also when the first socket to open comes after calls
   * failed for want of one, so that what failed is asked again. Answers the function that ends the call.
   */
  onReconnect?: (listener: () => void) => Unlisten;
  /** Called with each new connection state. Answers the function that ends the call. */
  onConnectionChange?: (listener: (state: ConnectionState) => void) => Unlisten;
  connectionState?: () => ConnectionState;
  /**
   * Takes a new token (the page was given a new address): the socket of the old one closes and one
   * with the new token opens when the page listens or calls.
   */
  setToken?: (token: string) => void;
}

/**
 * "connected" (or still connecting for the first time); "lost": the socket that had opened was lost,
 * and the bridge tries again while someone listens; "refused": the core does not take the page's token,
 * and the bridge does not try again until it is given another.
 */
export type ConnectionState = "connected" | "lost" | "refused";

/** The part of a WebSocket the bridge uses (a double in tests). */
export interface BridgeSocket {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code?: number }) => void) | null;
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
  /**
   * The error a call fails with when the page words why: the socket was lost ("lost"), the core refused
   * the token ("refused"), or the core refused the call without a reason ("unexplained").
   */
  failure: (why: BridgeFailure) => Error;
}

export type BridgeFailure = "lost" | "refused" | "unexplained";

// The failures of calls that no core answered: the socket was lost before the answer came, or the core
// does not take the page's token. Told apart from the core's refusals by `failedForConnection`.
const connectionFailures = new WeakSet<object>();

/** Marks `error` as the failure of a call that no core answered (the bridge's own, a double's). */
export function asConnectionFailure<E extends Error>(error: E): E {
  connectionFailures.add(error);
  return error;
}

/**
 * Whether a call failed for the page's connection: the socket was lost while it waited (the core ended
 * or was killed, or the page took another token), or the core does not take the page's token. Such a call
 * is no refusal of the core: what the page asked is asked again once it is back on its core.
 */
export const failedForConnection = (error: unknown): boolean =>
  typeof error === "object" && error !== null && connectionFailures.has(error);

/** The close code with which the core refuses a token (policy violation). */
export const TOKEN_REFUSED_CLOSE_CODE = 1008;

// Asked on a socket opened again; any answer, a refusal of the command too, tells that the core took the token.
const TOKEN_CHECK_COMMAND = "plugin:app|version";

const SOCKET_OPEN = 1;

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export function createBridge(options: BridgeOptions): Bridge {
  const createSocket = options.createSocket ?? ((url: string) => new WebSocket(url) as unknown as BridgeSocket);
  const clock: BridgeClock = options.clock ?? { setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms) };
  const reconnectDelayMs = options.reconnectDelayMs ?? 1000;

  let token = options.token;
  let socket: BridgeSocket | null = null;
  let open = false;
  let reconnectScheduled = false;
  let nextId = 1;
  const waiting: string[] = [];
  const pending = new Map<number, PendingCall>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const reconnectListeners = new Set<() => void>();
  const stateListeners = new Set<(state: ConnectionState) => void>();
  let opened = 0;
  // Calls failed before any socket had opened: the first one to open is the page back too.
  let failedBeforeOpen = false;
  let state: ConnectionState = "connected";

  function setState(next: ConnectionState) {
    if (next === state) return;
    state = next;
    for (const listener of [...stateListeners]) {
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
    else call.reject(typeof frame.error === "string" ? new Error(frame.error) : options.failure("unexplained"));
  }

  function reconnected() {
    setState("connected");
    for (const listener of [...reconnectListeners]) {
      try {
        listener();
      } catch (error) {
        console.error("Reconnect handler failed:", error);
      }
    }
  }

  function connect() {
    const current = createSocket(options.url);
    socket = current;
    open = false;
    current.onopen = () => {
      if (socket !== current) return;
      open = true;
      current.send(JSON.stringify({ token }));
      for (const text of waiting.splice(0)) current.send(text);
      if (++opened === 1 && !failedBeforeOpen) return setState("connected");
      // A core started again opens the socket and refuses the old token only after, by closing it:
      // the page is back, and what listens is told, once the core has answered on this socket.
      const id = nextId++;
      const answered = () => {
        if (socket === current) reconnected();
      };
      pending.set(id, { resolve: answered, reject: answered });
      current.send(JSON.stringify({ id, cmd: TOKEN_CHECK_COMMAND, args: {} }));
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
    current.onclose = (event) => {
      if (socket !== current) return;
      const refused = event?.code === TOKEN_REFUSED_CLOSE_CODE;
      dropSocket(refused ? "refused" : "lost");
      // The same token would be refused again: the page says so and waits for a new address.
      if (refused) return setState("refused");
      // Lost once it had opened: a first socket that never opened is still connecting.
      if (opened > 0) setState("lost");
      // Events reach only a connected page, so a listening page comes back.
      if (listeners.size > 0 && !reconnectScheduled) {
        reconnectScheduled = true;
        clock.setTimeout(() => {
          reconnectScheduled = false;
          if (!socket && listeners.size > 0 && state !== "refused") connect();
        }, reconnectDelayMs);
      }
    };
  }

  // Forgets the socket, failing the calls that waited for an answer on it.
  function dropSocket(why: "lost" | "refused") {
    socket = null;
    open = false;
    waiting.length = 0;
    const lostCalls = [...pending.values()];
    pending.clear();
    if (opened === 0 && lostCalls.length > 0) failedBeforeOpen = true;
    for (const call of lostCalls) call.reject(asConnectionFailure(options.failure(why)));
  }

  function send(text: string) {
    if (!socket) connect();
    if (open && socket && socket.readyState === SOCKET_OPEN) socket.send(text);
    else waiting.push(text);
  }

  const invoke: Invoke = <T,>(command: string, args: Record<string, unknown> = {}) =>
    new Promise<T>((resolve, reject) => {
      if (state === "refused") return reject(asConnectionFailure(options.failure("refused")));
      const id = nextId++;
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      send(JSON.stringify({ id, cmd: command, args }));
    });

  const listen: Listen = async <T,>(event: string, handler: (payload: T) => void) => {
    const wrapped = handler as (payload: unknown) => void;
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    handlers.add(wrapped);
    if (!socket && state !== "refused") connect();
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

  const onConnectionChange = (listener: (state: ConnectionState) => void): Unlisten => {
    stateListeners.add(listener);
    return () => void stateListeners.delete(listener);
  };

  const setToken = (next: string) => {
    if (next === token) return;
    token = next;
    const old = socket;
    if (old) {
      dropSocket("lost");
      old.close();
    }
    // Whether the new token is taken shows once its socket opens or is refused. The socket comes
    // first: a call made by those told of the new state goes on it instead of opening one of its own.
    if (listeners.size > 0) connect();
    setState("connected");
  };

  return { invoke, listen, onReconnect, onConnectionChange, connectionState: () => state, setToken };
}
