import { vi } from 'vitest';
import type { Bridge } from '../../bridge/bridge';
import type { ChatSystemDeps } from './chatSystem';

// What a chat system under test runs on: the given bridge, the real clock (tests
// switch to fake timers as they need), local storage over a plain record, a
// spied console, and the signed-out credential calls.
export function testChatSystemDeps(bridge: Bridge, data: Record<string, string>, overrides: Partial<ChatSystemDeps> = {}): ChatSystemDeps {
  let ids = 0;
  return {
    bridge,
    clock: { now: () => Date.now(), setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
    storage: {
      getItem: (k) => data[k] ?? null,
      setItem: (k, v) => void (data[k] = v),
      removeItem: (k) => void delete data[k],
    },
    log: { warn: vi.fn(), error: vi.fn() },
    inShell: true,
    newId: (prefix) => `${prefix}${++ids}`,
    uiLanguage: () => 'en',
    withAuthRetry: (call) => call(),
    recoverFromAuthError: async () => 'not_auth_error',
    ...overrides,
  };
}
