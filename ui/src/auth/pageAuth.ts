// The credentials of the page: the stored entries loaded once (before the
// chat starts), the call wrapper and the recovery the chat runtime uses, and
// whether someone is signed in, for the send gate.
import type { Invoke } from '../bridge/bridge';
import type { AuthSeam } from './signedOutAuth';
import { createAuthRuntime, registerAuthHandlers, type AuthRuntime } from './authRuntime';
import { isLoggedIn, loadQuillopApiKey } from './authSession';
import { loadCredentialStorage, type CredentialStorage, type KeyValueStore } from './credentialStorage';

export interface PageAuthDeps {
  invoke: Invoke;
  local: KeyValueStore;
  inShell: boolean;
  /** Whether the core has a command (known once the chat's start-up answer came). */
  has(command: string): boolean;
  log?: { error(...args: unknown[]): void };
  nowSeconds?: () => number;
}

export interface PageAuth extends AuthSeam {
  /** Settles once the stored entries are in the copy. */
  ready: Promise<void>;
  runtime(): AuthRuntime | null;
  storage(): CredentialStorage | null;
  /** Told after the stored session changed (refreshed, invalidated). */
  subscribe(listener: () => void): () => void;
  apiKey(): string | null;
}

export function createPageAuth(deps: PageAuthDeps): PageAuth {
  const log = deps.log ?? console;
  let runtime: AuthRuntime | null = null;
  let storage: CredentialStorage | null = null;
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((listener) => listener());
  const ready = loadCredentialStorage({ invoke: deps.invoke, local: deps.local, hasCore: deps.inShell, log }).then((loaded) => {
    storage = loaded;
    runtime = createAuthRuntime({
      invoke: deps.invoke,
      storage: loaded,
      nowSeconds: deps.nowSeconds ?? (() => Math.floor(Date.now() / 1000)),
      has: deps.has,
      log,
    });
    notify();
  });
  // What the sign-in provider registers replaces these; the send gate follows the session meanwhile.
  registerAuthHandlers({ onSessionRefreshed: notify, onSessionInvalidated: notify });
  return {
    ready,
    runtime: () => runtime,
    storage: () => storage,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    get isSignedIn() {
      return runtime ? isLoggedIn(runtime.loadAuthSession()) : false;
    },
    signInAvailable: false,
    apiKey: () => (storage ? loadQuillopApiKey(storage) : null),
    async withAuthRetry(call, options) {
      await ready;
      return runtime ? runtime.withAuthRetry(call, options) : call();
    },
    async recoverFromAuthError(errorText) {
      await ready;
      return runtime ? runtime.recoverForChat(errorText) : 'unavailable';
    },
  };
}
