import { describe, expect, it, vi } from 'vitest';
import { asConnectionFailure } from '../bridge/bridge';
import { testConnection } from '../bridge/testConnection';
import { stateWait } from '../frame/stateWait';
import { isAuthFailureError, isSessionInvalidError } from './authErrors';
import { AuthSessionChangedError, AuthSessionInvalidatedError, createAuthRuntime, registerAuthHandlers } from './authRuntime';
import {
  isTokenExpired, loadAuthSession, planAuthSync, readExpiry, startupAuthPlan, storeTokenResponse, type StoredAuthSession,
} from './authSession';
import { createCoreKeySync } from './coreKeySync';
import { loadCredentialStorage, type CredentialStorage } from './credentialStorage';

const NOW = 1_800_000_000;

// The core's side of the credential commands and a local storage, as plain records.
function stores(secrets: Record<string, string> = {}, local: Record<string, string> = {}) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  let failStore: string | null = null;
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    calls.push([command, args]);
    if (command === 'load_interface_credentials') return { ...secrets };
    if (command === 'store_interface_credential') {
      if (failStore) throw new Error(failStore);
      const { key, value } = args as { key: string; value: string | null };
      if (value === null) delete secrets[key];
      else secrets[key] = value;
      return null;
    }
    if (command === 'clear_interface_credentials') {
      for (const key of Object.keys(secrets)) delete secrets[key];
      return null;
    }
    return null;
  });
  const localStore = {
    getItem: (key: string) => local[key] ?? null,
    setItem: (key: string, value: string) => void (local[key] = value),
    removeItem: (key: string) => void delete local[key],
  };
  return { invoke, calls, secrets, local, localStore, failWith: (text: string | null) => void (failStore = text) };
}

async function storage(secrets: Record<string, string> = {}, local: Record<string, string> = {}) {
  const s = stores(secrets, local);
  const store = await loadCredentialStorage({ invoke: s.invoke as never, local: s.localStore, hasCore: true, log: { error: vi.fn(), warn: vi.fn() } });
  return { ...s, store };
}

const session = (over: Partial<StoredAuthSession> = {}): StoredAuthSession => ({
  accessToken: 'at', accessKey: 'ak', refreshToken: 'rt', accessTokenExpiresAt: NOW + 600, refreshTokenExpiresAt: NOW + 6000,
  scope: null, tokenType: null, userInfo: { user_id: 'u1' }, ...over,
});

describe('stored credentials', () => {
  it('is ready only once it read the secret entries, made again while no core answered the load', async () => {
    const s = stores({ auth_access_token: 'at' });
    s.invoke.mockImplementationOnce(async () => {
      throw asConnectionFailure(new Error('The connection to the Ostrel core was closed.'));
    });
    const { connection, become } = testConnection('lost');
    const log = { error: vi.fn(), warn: vi.fn() };
    const ready = vi.fn();
    const loading = loadCredentialStorage({ invoke: s.invoke as never, local: s.localStore, hasCore: true, onReconnect: connection.onReconnect, log });
    void loading.then(ready);
    await vi.waitFor(() => expect(s.invoke).toHaveBeenCalledTimes(1), stateWait);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ready).not.toHaveBeenCalled();
    become('connected');
    expect((await loading).get('auth_access_token')).toBe('at');
    expect(s.invoke).toHaveBeenCalledTimes(2);
    expect(log.error).not.toHaveBeenCalled();
  });

  it.each([
    ['1800000600', 1_800_000_600],
    ['0', null],
    ['-5', null],
    ['12ab', null],
    ['', null],
    [null, null],
  ])('reads the expiry %j as %j', (text, value) => {
    expect(readExpiry(text)).toBe(value);
  });

  it('reads a session from both places, the access token standing in for a missing access key', async () => {
    const { store } = await storage({ auth_access_token: 'at', auth_refresh_token: 'rt' }, {
      auth_access_token_expires_at: '1800000600', auth_user_info: '{not json', auth_scope: 'chat',
    });
    expect(loadAuthSession(store)).toEqual({
      accessToken: 'at', accessKey: 'at', refreshToken: 'rt', accessTokenExpiresAt: 1_800_000_600, refreshTokenExpiresAt: null,
      scope: 'chat', tokenType: null, userInfo: null,
    });
  });

  it.each([
    ['an access key only', { access_key: ' ak ', expires_in: 600, refresh_token_expires_in: 3600 }, 'prev',
      { auth_access_token: 'ak', auth_access_key: 'ak', auth_refresh_token: 'prev' }, { auth_access_token_expires_at: String(NOW + 600), auth_refresh_token_expires_at: String(NOW + 3600) }],
    ['no refresh lifetime', { access_token: 'at', refresh_token: 'rt2', expires_in: 600, scope: 'chat' }, null,
      { auth_access_token: 'at', auth_access_key: 'at', auth_refresh_token: 'rt2' }, { auth_refresh_token_expires_at: String(NOW), auth_scope: 'chat' }],
    ['no refresh token at all', { access_token: 'at', access_key: 'ak', expires_in: 60 }, null,
      { auth_access_token: 'at', auth_access_key: 'ak' }, { auth_access_token_expires_at: String(NOW + 60) }],
  ])('keeps a token response with %s', async (_case, response, previous, secrets, local) => {
    const s = await storage({}, { auth_refresh_token_expires_at: '1', auth_token_type: 'Bearer' });
    await storeTokenResponse(s.store, NOW, response, previous);
    expect(s.secrets).toEqual(secrets);
    expect(s.local).toMatchObject(local);
    if (!('auth_refresh_token' in secrets)) expect(s.local).not.toHaveProperty('auth_refresh_token_expires_at');
    expect(s.local).not.toHaveProperty('auth_token_type');
    // No secret ever reaches local storage.
    expect(Object.values(s.local).some((value) => ['at', 'ak', 'rt2', 'prev'].includes(value))).toBe(false);
  });

  it('stores nothing for a response without either key, and keeps the copy when the store refuses', async () => {
    const s = await storage({ auth_access_token: 'old' });
    await expect(storeTokenResponse(s.store, NOW, { access_token: ' ', expires_in: 60 }, null)).rejects.toThrow(
      'OAuth token response missing access_key/access_token');
    expect(s.calls.filter(([c]) => c === 'store_interface_credential')).toEqual([]);
    s.failWith('Could not save the credential auth_access_token: no system keyring (Secret Service) is available (x). Start a keyring such as gnome-keyring and try again.');
    await expect(s.store.set('auth_access_token', 'new')).rejects.toThrow(/Start a keyring/);
    expect(s.store.get('auth_access_token')).toBe('old');
  });
});

describe('session validity', () => {
  it('counts a token expired 30 s before its expiry', () => {
    expect(isTokenExpired(NOW + 31, NOW)).toBe(false);
    expect(isTokenExpired(NOW + 30, NOW)).toBe(true);
    expect(isTokenExpired(NOW + 29, NOW)).toBe(true);
    expect(isTokenExpired(null, NOW)).toBe(true);
  });

  it.each([
    ['nothing held', session({ accessToken: null, accessKey: null, refreshToken: null, userInfo: null }), false, { kind: 'none' }],
    ['a valid access token', session(), false, { kind: 'sync', accessKey: 'ak' }],
    ['a forced refresh', session(), true, { kind: 'refresh', refreshToken: 'rt' }],
    ['an expired access token', session({ accessTokenExpiresAt: NOW + 10 }), false, { kind: 'refresh', refreshToken: 'rt' }],
    ['an expired refresh token', session({ accessTokenExpiresAt: NOW, refreshTokenExpiresAt: NOW }), false, { kind: 'invalid', reason: 'refresh_token_expired' }],
    ['no refresh token', session({ accessTokenExpiresAt: null, refreshToken: null }), false, { kind: 'invalid', reason: 'missing_refresh_token' }],
    ['user information only', session({ accessToken: null, accessKey: null, refreshToken: null }), false, { kind: 'invalid', reason: 'missing_access_key' }],
  ])('plans %s', (_case, given, force, plan) => {
    expect(planAuthSync(given, NOW, force)).toEqual(plan);
  });

  it.each([
    ['no access token', session({ accessToken: null }), { kind: 'noop' }],
    ['an expired token with a refresh token', session({ accessTokenExpiresAt: NOW }), { kind: 'refresh-silent', refreshToken: 'rt' }],
    ['an expired token and refresh token', session({ accessTokenExpiresAt: NOW, refreshTokenExpiresAt: NOW }), { kind: 'expired' }],
    ['a valid token with the account', session(), { kind: 'noop' }],
    ['a valid token without the account', session({ userInfo: null }), { kind: 'refresh-blocking' }],
  ])('at start, plans %s', (_case, given, plan) => {
    expect(startupAuthPlan(given, NOW)).toEqual(plan);
  });

  it.each([
    ['HTTP 401', true], ['status code: 403', true], ['401', true], [' 403 ', true], ['code=401', true],
    ['401 Unauthorized', true], ['403 - forbidden', true], ['Missing Quillop/Connect API key', true], ['MCP auth required', true],
    ['error 4011', false], ['E4013 limit', false], ['', false], ['connection reset', false],
  ])('takes "%s" as an authentication failure: %s', (text, expected) => {
    expect(isAuthFailureError(text)).toBe(expected);
  });

  it('tells a session that is gone', () => {
    expect(isSessionInvalidError(new Error('E_AUTH_SESSION_INVALID: x'))).toBe(true);
    expect(isSessionInvalidError('Token expired — Please sign in again.')).toBe(true);
    expect(isSessionInvalidError('HTTP 401')).toBe(false);
  });
});

describe('pushing a key into the core', () => {
  it('sends each change once, in order, and nothing for the value the core already has', async () => {
    const sent: unknown[] = [];
    let release: () => void = () => {};
    const invoke = vi.fn(async (_command: string, args?: Record<string, unknown>) => {
      sent.push(args!.quillopApiKey);
      if (sent.length === 1) await new Promise<void>((resolve) => (release = resolve));
      return null;
    });
    const sync = createCoreKeySync(invoke as never, 'sync_quillop_api_key', 'quillopApiKey');
    const first = sync(' key-a ');
    const joined = sync('key-a');
    await Promise.resolve();
    release();
    await Promise.all([first, joined]);
    await sync('key-a');
    expect(sent).toEqual(['key-a']);
    await Promise.all([sync('key-b'), sync(''), sync('key-b')]);
    expect(sent).toEqual(['key-a', 'key-b', null, 'key-b']);
  });

  it('sends again after a failed call and skips a core without the command', async () => {
    let fail = true;
    const invoke = vi.fn(async () => {
      if (fail) throw new Error('core busy');
      return null;
    });
    const sync = createCoreKeySync(invoke as never, 'sync_quillop_access_key', 'quillopAccessKey');
    await expect(sync('k')).rejects.toThrow('core busy');
    fail = false;
    await sync('k');
    expect(invoke).toHaveBeenCalledTimes(2);
    const absent = vi.fn();
    await createCoreKeySync(absent as never, 'sync_quillop_access_key', 'quillopAccessKey', () => false)('k');
    expect(absent).not.toHaveBeenCalled();
  });

  it('sends the same value again after a reconnect: a core started again holds none', async () => {
    const invoke = vi.fn(async () => null);
    let reconnected = () => {};
    const sync = createCoreKeySync(invoke as never, 'sync_quillop_api_key', 'quillopApiKey', () => true, (listener) => (reconnected = listener));
    await sync('key-a');
    await sync('key-a');
    expect(invoke).toHaveBeenCalledTimes(1);
    reconnected();
    await sync('key-a');
    await sync('key-a');
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});

describe('refreshing and invalidating the session', () => {
  async function runtime(secrets: Record<string, string>, local: Record<string, string>, refresh: () => Promise<unknown>) {
    const s = await storage(secrets, local);
    const base = s.invoke.getMockImplementation()!;
    s.invoke.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'refresh_oauth_token') {
        s.calls.push([command, args]);
        return refresh();
      }
      return base(command, args);
    });
    const auth = createAuthRuntime({ invoke: s.invoke as never, storage: s.store as CredentialStorage, nowSeconds: () => NOW, has: () => true, log: { error: vi.fn(), warn: vi.fn() } });
    const callsOf = (command: string) => s.calls.filter(([c]) => c === command).map(([, args]) => args);
    return { ...s, auth, callsOf };
  }
  const expired = { auth_access_token_expires_at: String(NOW - 10), auth_refresh_token_expires_at: String(NOW + 3600), auth_user_info: '{"user_id":"u1"}' };

  it('refreshes once for two callers and pushes the new key', async () => {
    let answer: (value: unknown) => void = () => {};
    const r = await runtime({ auth_access_token: 'old', auth_refresh_token: 'rt' }, { ...expired }, () => new Promise((resolve) => (answer = resolve)));
    const refreshed = vi.fn();
    registerAuthHandlers({ onSessionRefreshed: refreshed });
    const both = Promise.all([r.auth.ensureFreshAuthSessionForRuntime(), r.auth.ensureFreshAuthSessionForRuntime()]);
    await vi.waitFor(() => expect(r.callsOf('refresh_oauth_token')).toHaveLength(1), stateWait);
    answer({ access_token: 'new', access_key: 'new-key', refresh_token: 'rt-2', expires_in: 600, refresh_token_expires_in: 3600 });
    const [first, second] = await both;
    expect(first?.accessKey).toBe('new-key');
    expect(second?.accessKey).toBe('new-key');
    expect(r.callsOf('refresh_oauth_token')).toEqual([{ refreshToken: 'rt' }]);
    expect(r.callsOf('sync_quillop_access_key')).toEqual([{ quillopAccessKey: 'new-key' }]);
    expect(refreshed).toHaveBeenCalledTimes(1);
    registerAuthHandlers({ onSessionRefreshed: () => {} });
  });

  it('drops a refresh whose session was signed out meanwhile', async () => {
    let answer: (value: unknown) => void = () => {};
    const r = await runtime({ auth_access_token: 'old', auth_refresh_token: 'rt' }, { ...expired }, () => new Promise((resolve) => (answer = resolve)));
    const pending = r.auth.ensureFreshAuthSessionForRuntime();
    await vi.waitFor(() => expect(r.callsOf('refresh_oauth_token')).toHaveLength(1), stateWait);
    await r.store.clear();
    answer({ access_token: 'new', expires_in: 600 });
    await expect(pending).rejects.toBeInstanceOf(AuthSessionChangedError);
    expect(r.store.get('auth_access_token')).toBeNull();
    expect(r.callsOf('store_interface_credential')).toEqual([]);
  });

  it('clears everything and asks for a sign-in when the refresh fails or cannot be made', async () => {
    const redirect = vi.fn();
    registerAuthHandlers({ redirectToLogin: redirect });
    const r = await runtime({ auth_access_token: 'old', auth_refresh_token: 'rt', auth_quillop_api_key: 'key' }, { ...expired },
      () => Promise.reject(new Error('OAuth refresh failed: invalid_grant')));
    await expect(r.auth.ensureFreshAuthSessionForRuntime()).rejects.toThrow(new AuthSessionInvalidatedError('OAuth refresh failed: invalid_grant'));
    expect(r.secrets).toEqual({});
    expect(r.local).toEqual({});
    expect(r.callsOf('sync_quillop_access_key')).toEqual([{ quillopAccessKey: null }]);
    expect(r.callsOf('sync_quillop_api_key')).toEqual([{ quillopApiKey: null }]);
    expect(redirect).toHaveBeenCalledTimes(1);

    const stale = await runtime({ auth_access_token: 'old', auth_refresh_token: 'rt' }, { ...expired, auth_refresh_token_expires_at: String(NOW) }, () => Promise.reject(new Error('never')));
    await expect(stale.auth.withAuthRetry(async () => 'sent')).rejects.toThrow('E_AUTH_SESSION_INVALID: Token expired — please sign in again.');
    expect(stale.callsOf('refresh_oauth_token')).toEqual([]);
    registerAuthHandlers({ redirectToLogin: () => {} });
  });

  it('keeps the session when no core answered the refresh (it ended or was killed meanwhile)', async () => {
    const redirect = vi.fn();
    registerAuthHandlers({ redirectToLogin: redirect });
    const cut = asConnectionFailure(new Error('The connection to the Ostrel core was closed.'));
    const r = await runtime({ auth_access_token: 'old', auth_refresh_token: 'rt' }, { ...expired }, () => Promise.reject(cut));
    await expect(r.auth.ensureFreshAuthSessionForRuntime()).rejects.toBe(cut);
    expect(r.secrets).toEqual({ auth_access_token: 'old', auth_refresh_token: 'rt' });
    expect(r.callsOf('sync_quillop_access_key')).toEqual([]);
    expect(redirect).not.toHaveBeenCalled();
    registerAuthHandlers({ redirectToLogin: () => {} });
  });

  it('runs an operation again once after a refresh cured its authentication failure', async () => {
    const r = await runtime({ auth_access_token: 'at', auth_refresh_token: 'rt' },
      { auth_access_token_expires_at: String(NOW + 600), auth_refresh_token_expires_at: String(NOW + 3600) },
      async () => ({ access_token: 'at-2', refresh_token: 'rt-2', expires_in: 600, refresh_token_expires_in: 3600 }));
    let attempts = 0;
    const result = await r.auth.withAuthRetry(async () => {
      attempts += 1;
      if (attempts === 1) throw new Error('LLM request failed: HTTP 401');
      return 'answered';
    });
    expect(result).toBe('answered');
    expect(r.callsOf('refresh_oauth_token')).toHaveLength(1);
    expect(r.callsOf('sync_quillop_access_key')).toEqual([{ quillopAccessKey: 'at' }, { quillopAccessKey: 'at-2' }]);
    // Not an authentication failure: the first failure, no refresh.
    await expect(r.auth.withAuthRetry(async () => { throw new Error('disk full'); }, { preflight: false })).rejects.toThrow('disk full');
    expect(r.callsOf('refresh_oauth_token')).toHaveLength(1);
    expect(await r.auth.recoverForChat('timeout')).toBe('not_auth_error');
  });
});
