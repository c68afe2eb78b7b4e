// For component tests: the core's end of the bridge socket. It answers calls
// from a table (an answer may be a promise, to hold a call open) and pushes
// events. Like the core, its start-up answer `get_app_paths` lists the
// commands it has: those of the table (a table without `get_app_paths` gets
// one that answers only that list). `installFakeCore` puts it behind the
// page's WebSocket with a page address "#token=...&label=main";
// `removeFakeCore` undoes both.
import { act } from "react";
import { vi } from "vitest";
import { STATE_WAIT_MS } from "./stateWait";

export interface CoreCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type CoreAnswers = Record<string, (args: Record<string, unknown>) => unknown>;

export function createFakeCore(table: CoreAnswers) {
  const commands = [...new Set([...Object.keys(table), "get_app_paths"])].sort();
  const appPaths = table.get_app_paths;
  const answers: CoreAnswers = {
    ...table,
    get_app_paths: (args) => {
      const paths = appPaths ? appPaths(args) : {};
      return paths && typeof paths === "object" && !(paths instanceof Promise) ? { ...paths, commands } : paths;
    },
  };
  const calls: CoreCall[] = [];
  const sockets: FakeSocket[] = [];
  let token = "";
  class FakeSocket {
    readyState = 0;
    onopen: ((event: unknown) => void) | null = null;
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onclose: ((event: unknown) => void) | null = null;
    onerror: ((event: unknown) => void) | null = null;
    constructor(readonly url: string) {
      sockets.push(this);
      queueMicrotask(() => {
        this.readyState = 1;
        this.onopen?.({});
      });
    }
    send(text: string) {
      const frame = JSON.parse(text);
      if (typeof frame.token === "string") return void (token = frame.token);
      calls.push({ cmd: frame.cmd, args: frame.args });
      const reply = (answer: Record<string, unknown>) => {
        if (this.readyState === 1) this.onmessage?.({ data: JSON.stringify({ id: frame.id, ...answer }) });
      };
      const refused = (error: unknown) => ({ ok: false, error: (error as Error).message });
      let value: unknown;
      try {
        value = answers[frame.cmd]?.(frame.args);
      } catch (error) {
        return queueMicrotask(() => reply(refused(error)));
      }
      if (value instanceof Promise) {
        value.then((settled) => reply({ ok: true, value: settled ?? null }), (error) => reply(refused(error)));
        return;
      }
      queueMicrotask(() => reply({ ok: true, value: value ?? null }));
    }
    close() {
      this.readyState = 3;
      this.onclose?.({});
    }
  }
  return {
    FakeSocket,
    calls,
    token: () => token,
    // The core went away: the page's bridge connects afresh on its next call.
    shutDown: () => act(() => sockets.splice(0).forEach((socket) => socket.close())),
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    emit(event: string, payload: unknown) {
      act(() => {
        for (const socket of sockets) socket.onmessage?.({ data: JSON.stringify({ event, payload }) });
      });
    },
  };
}

// Taken before a test fakes the timers: the waits below keep to real time.
const realSetTimeout = globalThis.setTimeout;
const realNow = performance.now.bind(performance);

/** Lets timers and the bridge run until `check` holds; fake timers are moved on by each step waited. */
export async function until(check: () => boolean, what: string): Promise<void> {
  const deadline = realNow() + STATE_WAIT_MS;
  while (!check()) {
    if (realNow() > deadline) throw new Error(`never saw ${what}`);
    await act(async () => {
      await new Promise((resolve) => realSetTimeout(resolve, 10));
      if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(10);
    });
  }
}

export function installFakeCore(answers: CoreAnswers): ReturnType<typeof createFakeCore> {
  const core = createFakeCore(answers);
  vi.stubGlobal("WebSocket", core.FakeSocket);
  window.location.hash = "#token=page-token&label=main";
  return core;
}

export function removeFakeCore(core: ReturnType<typeof createFakeCore>): void {
  core.shutDown();
  vi.unstubAllGlobals();
  window.location.hash = "";
}
