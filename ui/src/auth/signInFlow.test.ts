import { describe, expect, it, vi } from 'vitest';
import { asConnectionFailure } from '../bridge/bridge';
import { createRegionState } from '../settings/region';
import { storeTokenResponse, type AccountUserInfo } from './authSession';
import { loadCredentialStorage } from './credentialStorage';
import { failureDialogTexts } from './failureDialog';
import { createSignInFlow, OAUTH_RESULT_EVENT, type OAuthLoopbackResultEvent } from './signInFlow';

const NOW = 1_800_000_000;
const CONFIGURED = { auth_server_domain: 'http://127.0.0.1:1', auth_client_id: 'client', connect_domain: 'http://127.0.0.1:2' };
const ADA: AccountUserInfo = { user_id: 'u-1', company_id: 'c-1', user_name: 'Ada', email: 'ada@example.com' };
const TOKEN = { access_token: 'at-new', access_key: 'ak-new', refresh_token: 'rt-new', expires_in: 3600, refresh_token_expires_in: 86_400 };
const START_URL = 'http://127.0.0.1:28653/auth/start';

type Answer = (args: Record<string, unknown> | undefined) => unknown;

// The core's end of the bridge as a table, its credential store included, and the result event it pushes.
function harness(options: {
  secrets?: Record<string, string>;
  local?: Record<string, string>;
  answers?: Record<string, Answer>;
  userInfo?: () => Promise<AccountUserInfo>;
  envRecord?: Record<string, unknown>;
} = {}) {
  const secrets: Record<string, string> = { ...options.secrets };
  const local: Record<string, string> = { ...options.local };
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const answers: Record<string, Answer> = {
    load_interface_credentials: () => ({ ...secrets }),
    store_interface_credential: (args) => {
      const { key, value } = args as { key: string; value: string | null };
      if (value === null) delete secrets[key];
      else secrets[key] = value;
      return null;
    },
    clear_interface_credentials: () => {
      for (const key of Object.keys(secrets)) delete secrets[key];
      return null;
    },
    get_current_auth_env: () => 'us',
    get_user_preferences: () => ({ ui_language: 'en' }),
    start_oauth_loopback_login: () => ({ start_url: START_URL, redirect_uri: 'r', expires_at_ms: 1 }),
    ...options.answers,
  };
  const invoke = async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    return answers[command]?.(args) ?? null;
  };
  let handler: ((payload: OAuthLoopbackResultEvent) => void) | null = null;
  const listen = async (event: string, given: (payload: never) => void) => {
    if (event === OAUTH_RESULT_EVENT) handler = given as never;
    return () => void (handler = null);
  };
  const localStore = {
    getItem: (key: string) => local[key] ?? null,
    setItem: (key: string, value: string) => void (local[key] = value),
    removeItem: (key: string) => void delete local[key],
  };
  const storage = loadCredentialStorage({ invoke: invoke as never, local: localStore, hasCore: true, log: { error: () => {}, warn: () => {} } });
  const opened: string[] = [];
  const telemetry = { setTelemetryUserContext: vi.fn(async () => {}), clearTelemetryUserContext: vi.fn(async () => {}) };
  const pushes: Array<[string, string | null]> = [];
  const flow = createSignInFlow({
    invoke: invoke as never,
    listen: listen as never,
    storage: () => storage,
    regions: createRegionState(),
    getEnvConfig: async () => options.envRecord ?? CONFIGURED,
    fetchUserInfo: options.userInfo ?? (async () => ADA),
    refreshSession: async (refreshToken) =>
      storeTokenResponse(await storage, NOW, (await invoke('refresh_oauth_token', { refreshToken })) as never, refreshToken),
    syncQuillopAccessKey: async (value) => void pushes.push(['access', value]),
    syncQuillopApiKey: async (value) => void pushes.push(['api', value]),
    telemetry,
    openUrl: async (url) => void opened.push(url),
    browserLanguage: 'ja-JP',
    nowSeconds: () => NOW,
    log: { error: () => {}, warn: () => {} },
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    flow, secrets, local, opened, telemetry, pushes, settle,
    callsOf: (command: string) => calls.filter(([name]) => name === command).map(([, args]) => args),
    async emit(payload: OAuthLoopbackResultEvent) {
      if (!handler) throw new Error('nobody listens for the result');
      handler(payload);
      await settle();
    },
    async started() {
      flow.start();
      await flow.started();
      await settle();
    },
  };
}

const dialogOf = (h: ReturnType<typeof harness>) => {
  const { dialogs } = h.flow.getState();
  return { waiting: dialogs.waiting, failure: dialogs.failure };
};
const signedIn = (h: ReturnType<typeof harness>) => Boolean(h.flow.getState().accessToken && h.flow.getState().userInfo);

describe('a sign-in attempt and its result', () => {
  it.each<[string, OAuthLoopbackResultEvent, { kind: string; detail: string | null } | null]>([
    ['succeeded', { status: 'succeeded', token: TOKEN }, null],
    ['expired, with the core text', { status: 'expired', error: 'Authorization timed out. Please try again.' },
      { kind: 'authorization_expired', detail: 'Authorization timed out. Please try again.' }],
    ['failed without text', { status: 'failed' }, { kind: 'authorization_failed', detail: 'Authorization failed. Please try again.' }],
    ['an unknown status', { status: 'weird', error: 'odd' }, { kind: 'authorization_failed', detail: 'odd' }],
    ['succeeded without token', { status: 'succeeded' }, { kind: 'authorization_response_invalid', detail: 'Authorization response missing token.' }],
    ['succeeded with a token lacking both keys', { status: 'succeeded', token: { expires_in: 60 } },
      { kind: 'user_info_failed', detail: 'OAuth token response missing access_key/access_token' }],
  ])('%s', async (_name, event, failure) => {
    const h = harness();
    await h.started();
    await h.flow.login();
    expect(h.callsOf('start_oauth_loopback_login')).toEqual([{ uiLanguage: 'en' }]);
    expect(h.opened).toEqual([START_URL]);
    expect(dialogOf(h)).toEqual({ waiting: true, failure: null });
    await h.emit(event);
    expect(dialogOf(h)).toEqual({ waiting: false, failure });
    expect(h.flow.getState()).toMatchObject({ error: null, isLoading: false });
    expect(signedIn(h)).toBe(failure === null);
    expect(h.flow.getState().dialogs.signedInNotice).toBe(failure === null ? 1 : 0);
    if (failure === null) {
      expect(h.secrets).toMatchObject({ auth_access_token: 'at-new', auth_access_key: 'ak-new', auth_refresh_token: 'rt-new' });
      expect(JSON.parse(h.local.auth_user_info)).toEqual(ADA);
      expect(JSON.stringify(h.local)).not.toContain('ak-new');
      expect(h.telemetry.setTelemetryUserContext).toHaveBeenLastCalledWith('u-1', 'c-1', {
        emitAuthenticatedEvent: true, userName: 'Ada', email: 'ada@example.com', mobileNumber: null,
      });
      expect(h.pushes.at(-1)).toEqual(['access', 'ak-new']);
    }
  });

  it('signs out and shows the account failure when the user information cannot be loaded', async () => {
    const h = harness({ userInfo: () => Promise.reject(new Error('HTTP 500: account service down')) });
    await h.started();
    await h.flow.login();
    await h.emit({ status: 'succeeded', token: TOKEN });
    expect(dialogOf(h).failure).toEqual({ kind: 'user_info_failed', detail: 'HTTP 500: account service down' });
    expect(h.secrets).toEqual({});
    expect(h.flow.getState().accessKey).toBeNull();
    expect(h.pushes).toContainEqual(['access', null]);
  });

  it('shows nothing for a result that arrives after the user cancelled', async () => {
    const h = harness();
    await h.started();
    await h.flow.login();
    h.flow.cancel();
    await h.settle();
    expect(h.callsOf('cancel_oauth_loopback_login')).toHaveLength(1);
    await h.emit({ status: 'cancelled' });
    await h.emit({ status: 'failed', error: 'late' });
    expect(dialogOf(h)).toEqual({ waiting: false, failure: null });
    expect(h.flow.getState().error).toBeNull();
  });

  it('lets the newest attempt win: an older start answered late is cancelled and never opened', async () => {
    const held: Array<(value: unknown) => void> = [];
    const h = harness({ answers: { start_oauth_loopback_login: () => new Promise((resolve) => held.push(resolve)) } });
    await h.started();
    const first = h.flow.login();
    await h.settle();
    const second = h.flow.login();
    await h.settle();
    expect(held).toHaveLength(2);
    held[0]({ start_url: 'http://first' });
    await first;
    expect(h.callsOf('cancel_oauth_loopback_login')).toHaveLength(1);
    expect(h.opened).toEqual([]);
    expect(h.flow.getState().dialogs.preparing).toBe(true);
    held[1]({ start_url: 'http://second' });
    await second;
    expect(h.opened).toEqual(['http://second']);
    expect(h.flow.getState().dialogs).toMatchObject({ waiting: true, preparing: false, failure: null });
  });

  it('shows the preparation failure with the core text when the listener cannot start', async () => {
    const refusal = 'Unable to start local OAuth callback on http://127.0.0.1:28653: address in use';
    const h = harness({ answers: { start_oauth_loopback_login: () => Promise.reject(new Error(refusal)) } });
    await h.started();
    await h.flow.login();
    expect(dialogOf(h)).toEqual({ waiting: false, failure: { kind: 'preparation', detail: refusal } });
    // "Sign In Again" starts a fresh attempt.
    h.flow.retryFromFailure();
    await h.settle();
    expect(h.callsOf('start_oauth_loopback_login')).toHaveLength(2);
  });

  it('reopens the kept start address, and without one starts a new attempt', async () => {
    const h = harness();
    await h.started();
    h.flow.reopen();
    await h.settle();
    h.flow.reopen();
    await h.settle();
    expect(h.callsOf('start_oauth_loopback_login')).toHaveLength(1);
    expect(h.opened).toEqual([START_URL, START_URL]);
  });

  it('takes the sign-in language from the preferences, else the browser language', async () => {
    const h = harness({ answers: { get_user_preferences: () => ({ ui_language: null }) } });
    await h.started();
    await h.flow.login();
    expect(h.callsOf('start_oauth_loopback_login')).toEqual([{ uiLanguage: 'ja' }]);
  });
});

describe('the start of the sign-in state', () => {
  const stored = (access: number, refresh: number, withInfo: boolean) => ({
    secrets: { auth_access_token: 'at-old', auth_access_key: 'ak-old', auth_refresh_token: 'rt-old' },
    local: {
      auth_access_token_expires_at: String(access),
      auth_refresh_token_expires_at: String(refresh),
      ...(withInfo ? { auth_user_info: JSON.stringify(ADA) } : {}),
    },
  });

  it.each<[string, ReturnType<typeof stored> | Record<string, never>, { refreshes: number; fetches: number; signedIn: boolean; cleared: boolean }]>([
    ['nothing stored', {}, { refreshes: 0, fetches: 0, signedIn: false, cleared: false }],
    ['a valid session', stored(NOW + 600, NOW + 6000, true), { refreshes: 0, fetches: 0, signedIn: true, cleared: false }],
    ['an expired session', stored(NOW - 60, NOW - 10, true), { refreshes: 0, fetches: 0, signedIn: false, cleared: true }],
    ['an access token 29 s from expiry, the refresh token live', stored(NOW + 29, NOW + 6000, true), { refreshes: 1, fetches: 1, signedIn: true, cleared: false }],
    ['a valid token without user information', stored(NOW + 600, NOW + 6000, false), { refreshes: 0, fetches: 1, signedIn: true, cleared: false }],
  ])('%s', async (_name, given, expected) => {
    let fetches = 0;
    const h = harness({
      ...given,
      answers: { refresh_oauth_token: () => TOKEN },
      userInfo: async () => {
        fetches += 1;
        return ADA;
      },
    });
    await h.started();
    const state = h.flow.getState();
    expect(h.callsOf('refresh_oauth_token')).toEqual(expected.refreshes ? [{ refreshToken: 'rt-old' }] : []);
    expect(fetches).toBe(expected.fetches);
    expect(signedIn(h)).toBe(expected.signedIn);
    expect(state.dialogs.signedInNotice).toBe(0);
    expect(state.isEnvReady).toBe(true);
    expect(h.telemetry.clearTelemetryUserContext).toHaveBeenCalledTimes(expected.cleared ? 1 : 0);
    if (expected.cleared) expect(h.secrets).toEqual({});
    // Nobody is told of a sign-in at start; a known account only names the user.
    const contexts = h.telemetry.setTelemetryUserContext.mock.calls as unknown[][];
    expect(contexts.length > 0).toBe(expected.signedIn);
    for (const call of contexts) expect(call[2]).toMatchObject({ emitAuthenticatedEvent: false });
    // The stored access key reaches the core at start, the refreshed one after it.
    const accessPushes = h.pushes.filter(([kind]) => kind === 'access').map(([, value]) => value);
    expect(accessPushes[0]).toBe('secrets' in given ? 'ak-old' : null);
    if (expected.refreshes) {
      expect(state).toMatchObject({ accessKey: 'ak-new', connectCredentialRevision: 1 });
      expect(accessPushes.at(-1)).toBe('ak-new');
    }
  });

  it.each<[string, Error, boolean]>([
    ['signs out when the silent refresh at start is refused', new Error('OAuth refresh failed with HTTP 400'), true],
    ['keeps the session when no core answered it (the core went meanwhile)', asConnectionFailure(new Error('The connection to the Ostrel core was closed.')), false],
  ])('%s', async (_name, failure, signedOut) => {
    const h = harness({ ...stored(NOW - 60, NOW + 6000, true), answers: { refresh_oauth_token: () => Promise.reject(failure) } });
    await h.started();
    expect(h.secrets).toEqual(signedOut ? {} : stored(NOW - 60, NOW + 6000, true).secrets);
    expect(h.flow.getState().userInfo === null).toBe(signedOut);
  });

  it('covers the view with the loading layer while it fetches a missing account', async () => {
    let release: (info: AccountUserInfo) => void = () => {};
    const h = harness({ ...stored(NOW + 600, NOW + 6000, false), userInfo: () => new Promise((resolve) => (release = resolve)) });
    h.flow.start();
    await h.settle();
    await h.settle();
    expect(h.flow.getState().isLoading).toBe(true);
    release(ADA);
    await h.flow.started();
    expect(h.flow.getState()).toMatchObject({ isLoading: false, userInfo: ADA });
  });

  it.each<[string, Answer, string]>([
    ['a known region', () => 'cn', 'cn'],
    ['an unknown answer', () => 'mars', 'us'],
    ['a failure', () => Promise.reject(new Error('no')), 'us'],
  ])('settles the region from %s', async (_name, answer, env) => {
    const h = harness({ answers: { get_current_auth_env: answer } });
    await h.started();
    expect(h.flow.getState()).toMatchObject({ env, isEnvReady: true });
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ['all three addresses', CONFIGURED, true],
    ['the shipped empty addresses', { auth_server_domain: '', auth_client_id: '', connect_domain: '' }, false],
    ['no client id', { ...CONFIGURED, auth_client_id: ' ' }, false],
    ['no account service', { ...CONFIGURED, connect_domain: undefined }, false],
  ])('offers sign-in with %s', async (_name, envRecord, configured) => {
    const h = harness({ envRecord });
    await h.started();
    expect(h.flow.getState().signInConfigured).toBe(configured);
  });

  it('asks for sign-in on a redirect and clears everything on sign-out', async () => {
    const h = harness(stored(NOW + 600, NOW + 6000, true));
    await h.started();
    h.flow.requireSignIn();
    expect(h.flow.getState().dialogs.signInRequired).toBe(true);
    await h.flow.logout();
    expect(h.secrets).toEqual({});
    expect(h.local).toEqual({});
    expect(h.flow.getState()).toMatchObject({ accessToken: null, userInfo: null, connectCredentialRevision: 1 });
    expect(h.pushes).toContainEqual(['api', null]);
    expect(h.pushes).toContainEqual(['access', null]);
  });
});

describe('the failure dialog', () => {
  it.each<[string, string, string]>([
    ['preparation', 'Sign-in Preparation Failed', 'Unable to start the local authorization service.'],
    ['authorization_expired', 'Authorization Timed Out', 'This account authorization timed out.'],
    ['user_info_failed', 'Failed to Load Account Info', 'Authorization returned, but account information could not be loaded.'],
    ['authorization_response_invalid', 'Invalid Authorization Response', 'The authorization response was incomplete.'],
    ['authorization_failed', 'Authorization Failed', 'Account authorization could not be completed.'],
    ['something else', 'Authorization Failed', 'Account authorization could not be completed.'],
  ])('%s', (kind, title, message) => {
    const texts = failureDialogTexts({ kind: kind as never, detail: '  detail  ' }, 'en');
    expect(texts.title).toBe(title);
    expect(texts.message.startsWith(message)).toBe(true);
    expect(texts.detail).toBe('detail');
  });

  it('has the preparation texts in Chinese and Japanese, and no detail for a blank one', () => {
    expect(failureDialogTexts({ kind: 'preparation', detail: ' ' }, 'zh')).toEqual({
      title: '登录准备失败', message: '无法启动本地授权服务。请确认没有其他登录窗口正在等待授权，然后重试。', detail: null,
    });
    const ja = failureDialogTexts({ kind: 'preparation', detail: null }, 'ja');
    expect(ja.title).toBe('ログインの準備に失敗しました');
    expect(ja.message).toBe('ローカル認証サービスを開始できません。他のログインウィンドウが認証待ちでないことを確認してから再試行してください。');
  });
});
