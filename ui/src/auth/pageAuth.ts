// The credentials of the page: the stored entries loaded once (before the
// chat starts), and the call wrapper and the recovery the chat runtime uses.
import type { Invoke, Unlisten } from '../bridge/bridge';
import type { CallLog } from '../bridge/connection';
import type { AuthRecovery } from '../chat/runtime/ports';
import { createAuthRuntime, type AuthRuntime } from './authRuntime';
import { isLoggedIn, loadQuillopApiKey } from './authSession';
import { loadCredentialStorage, type CredentialStorage, type KeyValueStore } from './credentialStorage';

export interface PageAuthDeps {
  invoke: Invoke;
  local: KeyValueStore;
  inShell: boolean;
  /** Whether the core has a command (known once the chat's start-up answer came). */
  has(command: string): boolean;
  log?: CallLog;
  nowSeconds?: () => number;
  onReconnect?: (listener: () => void) => Unlisten;
}

/** What the chat system needs of the credentials: the call wrapper and the recovery after a refused call. */
export interface AuthSeam {
  readonly isSignedIn: boolean;
  withAuthRetry<T>(call: () => Promise<T>, options?: { preflight?: boolean }): Promise<T>;
  recoverFromAuthError(errorText: string): Promise<AuthRecovery>;
}

export interface PageAuth extends AuthSeam {
  /** Settles once the stored entries are in the copy. */
  ready: Promise<void>;
  runtime(): AuthRuntime | null;
  storage(): CredentialStorage | null;
  apiKey(): string | null;
}

export function createPageAuth(deps: PageAuthDeps): PageAuth {
  const log = deps.log ?? console;
  let runtime: AuthRuntime | null = null;
  let storage: CredentialStorage | null = null;
  const ready = loadCredentialStorage({ invoke: deps.invoke, local: deps.local, hasCore: deps.inShell, onReconnect: deps.onReconnect, log }).then((loaded) => {
    storage = loaded;
    runtime = createAuthRuntime({
      invoke: deps.invoke,
      storage: loaded,
      nowSeconds: deps.nowSeconds ?? (() => Math.floor(Date.now() / 1000)),
      has: deps.has,
      log,
      onReconnect: deps.onReconnect,
    });
  });
  return {
    ready,
    runtime: () => runtime,
    storage: () => storage,
    get isSignedIn() {
      return runtime ? isLoggedIn(runtime.loadAuthSession()) : false;
    },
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
