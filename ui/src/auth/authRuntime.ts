// The session kept usable for the calls that need the vendor credential:
// refreshed once per refresh token however many callers need it, invalidated
// when it cannot be, and its access key and the API key pushed into the core.
import { failedForConnection, type Invoke } from '../bridge/bridge';
import { logCallFailure, type CallLog } from '../bridge/connection';
import type { AuthRecovery } from '../chat/runtime/ports';
import { isAuthFailureError, isSessionInvalidError } from './authErrors';
import { clearAuthStorage, loadAuthSession, planAuthSync, storeTokenResponse, type OAuthTokenResponse, type StoredAuthSession } from './authSession';
import { createCoreKeySync } from './coreKeySync';
import type { CredentialStorage } from './credentialStorage';

export const SESSION_INVALID_TEXT = 'E_AUTH_SESSION_INVALID: Token expired — please sign in again.';
const DEFAULT_INVALID_TEXT = 'Token expired — please sign in again.';

export class AuthSessionChangedError extends Error {
  constructor() {
    super('Auth session changed while refreshing token.');
    this.name = 'AuthSessionChangedError';
  }
}

export class AuthSessionInvalidatedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'AuthSessionInvalidatedError';
  }
}

export interface AuthHandlers {
  redirectToLogin(): void;
  onSessionRefreshed(session: StoredAuthSession): void;
  onSessionInvalidated(): void;
}

// One record for the page; the sign-in provider fills it, until then each does nothing.
const handlers: AuthHandlers = {
  redirectToLogin: () => {},
  onSessionRefreshed: () => {},
  onSessionInvalidated: () => {},
};

export function registerAuthHandlers(given: Partial<AuthHandlers>): void {
  Object.assign(handlers, given);
}

export type AuthRetryOutcome = 'refreshed' | 'unavailable' | 'not_retryable';

export interface AuthRuntimeDeps {
  invoke: Invoke;
  storage: CredentialStorage;
  nowSeconds(): number;
  /** Whether the core has a command; what it lacks is never called. */
  has(command: string): boolean;
  log: CallLog;
  /** Tells of each reconnect of the bridge (a core started again has none of the pushed keys). */
  onReconnect?: (listener: () => void) => unknown;
}

const trimmed = (value: string | null) => value?.trim() ?? '';

export function createAuthRuntime(deps: AuthRuntimeDeps) {
  const { invoke, storage, log } = deps;
  const syncQuillopAccessKey = createCoreKeySync(invoke, 'sync_quillop_access_key', 'quillopAccessKey', () => deps.has('sync_quillop_access_key'), deps.onReconnect);
  const syncQuillopApiKey = createCoreKeySync(invoke, 'sync_quillop_api_key', 'quillopApiKey', () => deps.has('sync_quillop_api_key'), deps.onReconnect);
  const refreshes = new Map<string, Promise<StoredAuthSession>>();

  function refreshAuthSession(refreshToken: string): Promise<StoredAuthSession> {
    const running = refreshes.get(refreshToken);
    if (running) return running;
    const refresh = (async () => {
      const response = await invoke<OAuthTokenResponse>('refresh_oauth_token', { refreshToken });
      // Signed out or signed in afresh meanwhile: this answer belongs to a session that is gone.
      if (trimmed(storage.get('auth_refresh_token')) !== refreshToken) throw new AuthSessionChangedError();
      const session = await storeTokenResponse(storage, deps.nowSeconds(), response, refreshToken);
      handlers.onSessionRefreshed(session);
      return session;
    })().finally(() => refreshes.delete(refreshToken));
    refreshes.set(refreshToken, refresh);
    return refresh;
  }

  async function invalidateAuthSession(failure: unknown): Promise<never> {
    const message = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : DEFAULT_INVALID_TEXT;
    try {
      await clearAuthStorage(storage);
    } catch (error) {
      log.error('Failed to clear stored credentials:', error);
    }
    await Promise.all([syncQuillopAccessKey(null).catch(() => undefined), syncQuillopApiKey(null).catch(() => undefined)]);
    handlers.onSessionInvalidated();
    handlers.redirectToLogin();
    throw new AuthSessionInvalidatedError(message);
  }

  async function ensureFreshAuthSessionForRuntime(forceRefresh = false): Promise<StoredAuthSession | null> {
    const session = loadAuthSession(storage);
    const plan = planAuthSync(session, deps.nowSeconds(), forceRefresh);
    switch (plan.kind) {
      case 'none':
        return null;
      case 'sync':
        await syncQuillopAccessKey(plan.accessKey);
        return { ...session, accessToken: trimmed(session.accessToken) || plan.accessKey, accessTokenExpiresAt: session.accessTokenExpiresAt ?? 0 };
      case 'refresh': {
        let refreshed: StoredAuthSession;
        try {
          refreshed = await refreshAuthSession(plan.refreshToken);
        } catch (error) {
          // A refresh that no core answered (it went while the refresh waited) says nothing of the session.
          if (error instanceof AuthSessionChangedError || failedForConnection(error)) throw error;
          return invalidateAuthSession(error);
        }
        await syncQuillopAccessKey(refreshed.accessKey);
        return refreshed;
      }
      case 'invalid':
        return invalidateAuthSession(SESSION_INVALID_TEXT);
    }
  }

  async function recoverFromAuthError(failure: unknown): Promise<AuthRetryOutcome> {
    if (isSessionInvalidError(failure)) return invalidateAuthSession(failure);
    if (!isAuthFailureError(failure)) return 'not_retryable';
    return (await ensureFreshAuthSessionForRuntime(true)) ? 'refreshed' : 'unavailable';
  }

  async function withAuthRetry<T>(operation: () => Promise<T>, options: { preflight?: boolean } = {}): Promise<T> {
    if (options.preflight !== false) await ensureFreshAuthSessionForRuntime();
    try {
      return await operation();
    } catch (first) {
      let outcome: AuthRetryOutcome;
      try {
        outcome = await recoverFromAuthError(first);
      } catch {
        throw first;
      }
      if (outcome !== 'refreshed') throw first;
      return operation();
    }
  }

  /** The chat runtime's view of a recovery: it never fails, a sign-out is an outcome. */
  async function recoverForChat(errorText: string): Promise<AuthRecovery> {
    try {
      const outcome = await recoverFromAuthError(errorText);
      return outcome === 'not_retryable' ? 'not_auth_error' : outcome;
    } catch (error) {
      if (error instanceof AuthSessionInvalidatedError) return 'signed_out';
      logCallFailure(log, 'Failed to refresh the sign-in after an authentication failure:', error);
      return 'unavailable';
    }
  }

  return {
    refreshAuthSession,
    ensureFreshAuthSessionForRuntime,
    invalidateAuthSession,
    recoverFromAuthError,
    withAuthRetry,
    recoverForChat,
    syncQuillopAccessKey,
    syncQuillopApiKey,
    loadAuthSession: () => loadAuthSession(storage),
  };
}

export type AuthRuntime = ReturnType<typeof createAuthRuntime>;
