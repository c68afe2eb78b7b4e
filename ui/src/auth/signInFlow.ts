// The sign-in state of the page and everything that changes it: the start
// (stored session, region, the plan at start), the numbered sign-in attempts
// through the core's loopback listener, their result event, sign-out, and the
// dialogs those lead to. Plain state with subscribers; the provider renders it.
import type { Invoke, Listen, Unlisten } from '../bridge/bridge';
import { logCallFailure, readThroughLoss, type CallLog } from '../bridge/connection';
import { normalizeUiLanguage, type UiLanguage } from '../frame/language';
import { isAuthEnv, type AuthEnv, type RegionState } from '../settings/region';
import {
  clearAuthStorage,
  loadAuthSession,
  startupAuthPlan,
  storeTokenResponse,
  storeUserInfo,
  telemetryIdentity,
  TOKEN_RESPONSE_MISSING_TEXT,
  type AccountUserInfo,
  type OAuthTokenResponse,
  type StoredAuthSession,
} from './authSession';
import type { CredentialStorage } from './credentialStorage';
import type { TelemetryUserOptions } from '../telemetry/telemetry';

export const OAUTH_RESULT_EVENT = 'oauth-loopback://result';

export type AuthFailureKind = 'authorization_expired' | 'authorization_failed' | 'authorization_response_invalid' | 'user_info_failed';

export interface AuthFailure {
  kind: AuthFailureKind;
  message: string;
}

export interface OAuthLoopbackResultEvent {
  status: 'succeeded' | 'failed' | 'cancelled' | 'expired' | string;
  token?: OAuthTokenResponse | null;
  error?: string | null;
}

/** What the failure dialog shows: a preparation failure or one of the sign-in's own. */
export interface FailureDialog {
  kind: 'preparation' | AuthFailureKind;
  detail: string | null;
}

export interface SignInState {
  accessToken: string | null;
  accessKey: string | null;
  userInfo: AccountUserInfo | null;
  isLoading: boolean;
  isEnvReady: boolean;
  error: AuthFailure | null;
  connectCredentialRevision: number;
  env: AuthEnv;
  /** Whether the region has a sign-in server, a client id and an account service. */
  signInConfigured: boolean;
  /** Whether the region has an account service (API keys are checked there). */
  accountServiceConfigured: boolean;
  dialogs: {
    signInRequired: boolean;
    waiting: boolean;
    preparing: boolean;
    failure: FailureDialog | null;
    /** Raised on every completed sign-in; the notice shows for each new value. */
    signedInNotice: number;
    language: UiLanguage;
  };
}

export const isSignedInState = (state: Pick<SignInState, 'accessToken' | 'userInfo'>) => Boolean(state.accessToken && state.userInfo);

export interface SignInFlowDeps {
  invoke: Invoke;
  /** Only inside the desktop shell: the result event is listened to there alone. */
  listen?: Listen;
  /** Settles once the stored credentials are in their copy. */
  storage: () => Promise<CredentialStorage>;
  regions: RegionState;
  /** The region's environment record (`get_env_config` for the settled region). */
  getEnvConfig: () => Promise<Record<string, unknown>>;
  fetchUserInfo: () => Promise<AccountUserInfo>;
  /** Refreshes the stored session, one refresh per refresh token however many ask (`refresh_oauth_token`). */
  refreshSession: (refreshToken: string) => Promise<StoredAuthSession>;
  syncQuillopAccessKey: (value: string | null) => Promise<void>;
  syncQuillopApiKey: (value: string | null) => Promise<void>;
  telemetry: {
    setTelemetryUserContext(accountId: string | null, companyId: string | null, options?: TelemetryUserOptions): Promise<void>;
    clearTelemetryUserContext(): Promise<void>;
  };
  openUrl: (url: string) => Promise<void>;
  /** Brings the main window forward, when there is one. */
  showMainWindow?: () => Promise<void>;
  browserLanguage: string;
  nowSeconds: () => number;
  log: CallLog;
  /** Tells when the page is back on its core: the region read that failed for the connection is made again. */
  onReconnect?: (listener: () => void) => Unlisten;
}

const PREPARE_FAILED_LOG = 'Failed to prepare auth flow';
const DEFAULT_RESULT_FAILURE = 'Authorization failed. Please try again.';
const MISSING_TOKEN_TEXT = 'Authorization response missing token.';
const USER_INFO_FAILED_TEXT = 'Failed to fetch user info';

const messageOf = (failure: unknown) =>
  failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
const trimmed = (value: string | null | undefined) => (typeof value === 'string' ? value.trim() : '');
const filled = (value: unknown) => typeof value === 'string' && value.trim() !== '';

export function createSignInFlow(deps: SignInFlowDeps) {
  const { invoke, log } = deps;
  let state: SignInState = {
    accessToken: null,
    accessKey: null,
    userInfo: null,
    isLoading: false,
    isEnvReady: false,
    error: null,
    connectCredentialRevision: 0,
    env: 'us',
    signInConfigured: false,
    accountServiceConfigured: false,
    dialogs: {
      signInRequired: false, waiting: false, preparing: false, failure: null, signedInNotice: 0,
      language: normalizeUiLanguage(deps.browserLanguage),
    },
  };
  const listeners = new Set<() => void>();
  let disposed = false;
  let storage: CredentialStorage | null = null;
  // Attempts: the newest number, the one cancelled, and whether the user cancelled since the newest began.
  let attempt = 0;
  let cancelledAttempt: number | null = null;
  let userCancelled = false;
  let startUrl: string | null = null;
  let startingUp = true;

  const isCurrent = (n: number) => !disposed && n === attempt && !userCancelled && cancelledAttempt !== n;

  const dialogsOpen = (s: SignInState) => [s.dialogs.signInRequired, s.dialogs.waiting, s.dialogs.failure !== null].join();

  function pushAccessKey(value: string | null) {
    deps.syncQuillopAccessKey(value).catch(() => undefined);
  }

  function set(change: Partial<SignInState>, dialogs: Partial<SignInState['dialogs']> = {}) {
    if (disposed) return;
    const before = state;
    let next: SignInState = { ...state, ...change, dialogs: { ...state.dialogs, ...dialogs } };
    // The wrapper's rules: a completed sign-in closes the waiting dialog with a notice;
    // a failure closes it and opens the failure dialog, unless the user cancelled.
    // A session the start-up brings back is no new sign-in: no notice for it.
    if (!isSignedInState(before) && isSignedInState(next) && !startingUp) {
      next = { ...next, dialogs: { ...next.dialogs, waiting: false, signedInNotice: next.dialogs.signedInNotice + 1 } };
    }
    if (next.error && next.error !== before.error) {
      const failure = userCancelled ? next.dialogs.failure : { kind: next.error.kind, detail: next.error.message || null };
      next = { ...next, error: null, dialogs: { ...next.dialogs, waiting: false, preparing: false, failure } };
    }
    state = next;
    if (before.accessKey !== next.accessKey) pushAccessKey(next.accessKey);
    if (dialogsOpen(before) !== dialogsOpen(next)) void readDialogLanguage();
    listeners.forEach((listener) => listener());
  }

  async function preferredLanguage(): Promise<UiLanguage | null> {
    try {
      const preferences = await invoke<{ ui_language?: unknown } | null>('get_user_preferences');
      const language = preferences?.ui_language;
      return language === 'zh' || language === 'en' || language === 'ja' ? language : null;
    } catch {
      return null;
    }
  }

  async function readDialogLanguage(): Promise<UiLanguage> {
    const language = await preferredLanguage();
    if (language && language !== state.dialogs.language) set({}, { language });
    return language ?? state.dialogs.language;
  }

  const revision = () => state.connectCredentialRevision + 1;

  async function loadedStorage(): Promise<CredentialStorage> {
    storage ??= await deps.storage();
    return storage;
  }

  function takeSession(session: StoredAuthSession, extra: Partial<SignInState> = {}) {
    set({ accessToken: session.accessToken, accessKey: session.accessKey, connectCredentialRevision: revision(), ...extra });
  }

  function telemetryFor(info: AccountUserInfo, emitAuthenticatedEvent: boolean) {
    const identity = telemetryIdentity(info);
    return deps.telemetry.setTelemetryUserContext(identity?.accountId ?? null, identity?.companyId ?? null, {
      emitAuthenticatedEvent,
      userName: info.user_name ?? null,
      email: info.email ?? null,
      mobileNumber: info.mobile_number ?? null,
    });
  }

  async function fetchAccountInfo(emitAuthenticatedEvent: boolean): Promise<AccountUserInfo> {
    const info = await deps.fetchUserInfo();
    if (disposed) return info;
    await storeUserInfo(await loadedStorage(), info);
    set({ userInfo: info });
    await telemetryFor(info, emitAuthenticatedEvent);
    return info;
  }

  async function logout(): Promise<void> {
    const kept = await loadedStorage();
    try {
      await clearAuthStorage(kept);
    } catch (error) {
      log.error('Failed to clear stored credentials:', error);
    }
    set({ accessToken: null, accessKey: null, userInfo: null, connectCredentialRevision: revision() });
    await deps.syncQuillopApiKey(null).catch(() => undefined);
    await deps.telemetry.clearTelemetryUserContext();
  }

  async function settleRegion() {
    let env: AuthEnv = state.env;
    try {
      const answer = await readThroughLoss(deps.onReconnect, () => invoke<unknown>('get_current_auth_env'));
      if (isAuthEnv(answer)) env = answer;
    } catch {
      // The region stays the current one.
    }
    if (disposed) return;
    deps.regions.settle(env);
    // Ready once the region's record is known too, so nothing asks for a sign-in this region cannot offer.
    await checkSignInConfigured();
    set({ env, isEnvReady: true });
  }

  async function checkSignInConfigured() {
    try {
      const record = await deps.getEnvConfig();
      const account = filled(record.connect_domain);
      set({ signInConfigured: account && filled(record.auth_server_domain) && filled(record.auth_client_id), accountServiceConfigured: account });
    } catch {
      set({ signInConfigured: false, accountServiceConfigured: false });
    }
  }

  let startup: Promise<void> | null = null;

  /** Listens for sign-in results until the returned stop; the start-up runs once however often this is called. */
  function start(): () => void {
    disposed = false;
    const stopListening = listenForResults();
    startup ??= runStartup()
      .catch((error) => log.error('Failed to start the sign-in state:', error))
      .finally(() => (startingUp = false));
    return stopListening;
  }

  async function runStartup(): Promise<void> {
    const kept = await loadedStorage();
    if (disposed) return;
    const session = loadAuthSession(kept);
    set({ accessToken: session.accessToken, accessKey: session.accessKey, userInfo: session.userInfo });
    // The stored access key reaches the core once at start, whatever the plan.
    pushAccessKey(session.accessKey);
    void readDialogLanguage();
    await settleRegion();
    if (disposed) return;
    const now = deps.nowSeconds();
    const plan = startupAuthPlan(session, now);
    if (session.userInfo && plan.kind === 'noop' && session.accessToken) await telemetryFor(session.userInfo, false);
    switch (plan.kind) {
      case 'noop':
        break;
      case 'expired':
        await logout();
        break;
      case 'refresh-silent':
        try {
          // Shared with any call that needs the session meanwhile, so the refresh token is spent once.
          const fresh = await deps.refreshSession(plan.refreshToken);
          if (disposed) break;
          if (fresh.accessKey !== state.accessKey || fresh.accessToken !== state.accessToken) takeSession(fresh);
          await fetchAccountInfo(false);
        } catch (error) {
          // Signed out only when the refresh was refused: one that no core answered keeps the session.
          if (logCallFailure(log, 'Failed to refresh the stored sign-in at start:', error) && !disposed) await logout();
        }
        break;
      case 'refresh-blocking':
        set({ isLoading: true });
        await fetchAccountInfo(false).catch(() => undefined);
        set({ isLoading: false });
        break;
    }
  }

  function listenForResults(): () => void {
    if (!deps.listen) return () => {};
    let stop: (() => void) | null = null;
    let stopped = false;
    deps.listen<OAuthLoopbackResultEvent>(OAUTH_RESULT_EVENT, (payload) => void handleResult(payload)).then(
      (unlisten) => (stopped || disposed ? unlisten() : (stop = unlisten)),
      (error) => log.error('Failed to setup OAuth loopback listener:', error),
    );
    return () => {
      stopped = true;
      stop?.();
    };
  }

  async function handleResult(event: OAuthLoopbackResultEvent | null | undefined): Promise<void> {
    if (disposed) return;
    await deps.showMainWindow?.().catch(() => undefined);
    const status = event?.status;
    if (status === 'cancelled') return set({ isLoading: false, error: null });
    if (status !== 'succeeded') {
      return set({
        isLoading: false,
        error: { kind: status === 'expired' ? 'authorization_expired' : 'authorization_failed', message: trimmed(event?.error) || DEFAULT_RESULT_FAILURE },
      });
    }
    const token = event?.token;
    if (!token) return set({ isLoading: false, error: { kind: 'authorization_response_invalid', message: MISSING_TOKEN_TEXT } });
    set({ isLoading: true, error: null });
    try {
      if (!(trimmed(token.access_key) || trimmed(token.access_token))) throw new Error(TOKEN_RESPONSE_MISSING_TEXT);
      const kept = await loadedStorage();
      takeSession(await storeTokenResponse(kept, deps.nowSeconds(), token, null));
      const info = await deps.fetchUserInfo();
      if (disposed) return;
      const session = await storeTokenResponse(kept, deps.nowSeconds(), token, null);
      await storeUserInfo(kept, info);
      takeSession(session, { userInfo: info, error: null });
      await telemetryFor(info, true);
    } catch (failure) {
      if (disposed) return;
      await logout();
      set({ error: { kind: 'user_info_failed', message: messageOf(failure) || USER_INFO_FAILED_TEXT } });
    } finally {
      set({ isLoading: false });
    }
  }

  async function login(): Promise<void> {
    attempt += 1;
    const mine = attempt;
    cancelledAttempt = null;
    userCancelled = false;
    startUrl = null;
    set({ error: null }, { signInRequired: false, waiting: true, failure: null, preparing: true });
    try {
      const language = await readDialogLanguage();
      if (!isCurrent(mine)) return;
      const started = await invoke<{ start_url?: string } | null>('start_oauth_loopback_login', { uiLanguage: language });
      if (!isCurrent(mine)) {
        await invoke('cancel_oauth_loopback_login').catch(() => undefined);
        return;
      }
      const url = trimmed(started?.start_url);
      if (!url) throw new Error('The sign-in did not give a start address.');
      startUrl = url;
      await deps.openUrl(url);
    } catch (failure) {
      if (isCurrent(mine)) {
        log.error(PREPARE_FAILED_LOG, failure);
        set({}, { waiting: false, failure: { kind: 'preparation', detail: messageOf(failure).trim() || null } });
      }
    } finally {
      if (mine === attempt) set({}, { preparing: false });
    }
  }

  function cancel(): void {
    cancelledAttempt = attempt;
    userCancelled = true;
    startUrl = null;
    set({ error: null }, { waiting: false, preparing: false, failure: null });
    invoke('cancel_oauth_loopback_login').catch(() => undefined);
  }

  function reopen(): void {
    if (startUrl) void deps.openUrl(startUrl);
    else void login();
  }

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    start,
    /** Resolves once the start-up has run (for tests). */
    started: () => startup ?? Promise.resolve(),
    dispose() {
      disposed = true;
    },
    login,
    logout,
    cancel,
    reopen,
    handleResult,
    fetchAccountInfo,
    clearError: () => set({ error: null }),
    syncRefreshedTokens: (session: StoredAuthSession) =>
      set({ accessToken: session.accessToken, accessKey: session.accessKey, connectCredentialRevision: revision(), error: null }),
    async setEnv(env: AuthEnv) {
      try {
        await invoke('set_auth_env', { env });
      } catch (error) {
        log.error('[auth] Failed to persist env to backend:', error);
        throw error;
      }
      deps.regions.settle(env);
      set({ env });
      void checkSignInConfigured();
    },
    requireSignIn: () => set({}, { signInRequired: true }),
    closeSignInRequired: () => set({}, { signInRequired: false }),
    closeFailure: () => set({ error: null }, { failure: null }),
    retryFromFailure() {
      set({ error: null }, { failure: null });
      void login();
    },
  };
}

export type SignInFlow = ReturnType<typeof createSignInFlow>;
