import type { ConnectionState } from '../../bridge/bridge';
import type { ChatBridge } from './ports';

interface Call {
  command: string;
  args: Record<string, unknown> | undefined;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

// A stand-in for the desktop bridge: records every command, answers the ones given an
// answer, and leaves the rest pending until the test settles them; events are emitted
// by the test.
export function createTestBridge(answers: Record<string, (args: Record<string, unknown> | undefined) => unknown> = {}) {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  let connection: ConnectionState = 'connected';
  const bridge: ChatBridge = {
    connectionState: () => connection,
    invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        calls.push({ command, args, resolve: resolve as (v: unknown) => void, reject });
        const answer = answers[command];
        if (answer) {
          try {
            resolve(answer(args) as T);
          } catch (error) {
            reject(error);
          }
        }
      });
    },
    async listen<T>(event: string, handler: (payload: T) => void) {
      const h = handler as (payload: unknown) => void;
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(h);
      return () => void handlers.get(event)?.delete(h);
    },
  };
  return {
    bridge,
    calls,
    emit(event: string, payload: unknown) {
      for (const h of handlers.get(event) ?? []) h(payload);
    },
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
    setConnection: (state: ConnectionState) => void (connection = state),
    callsOf: (command: string) => calls.filter((c) => c.command === command),
    lastCall(command: string): Call {
      const found = calls.filter((c) => c.command === command);
      if (!found.length) throw new Error(`no ${command} call`);
      return found[found.length - 1];
    },
  };
}

export type TestBridge = ReturnType<typeof createTestBridge>;
