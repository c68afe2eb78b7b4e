import { describe, expect, it, vi } from 'vitest';
import { testConnection } from '../bridge/testConnection';
import { stateWait } from '../frame/stateWait';
import type { AccountUserInfo } from '../auth/authSession';
import type { CredentialKey, CredentialStorage } from '../auth/credentialStorage';
import { createRegionState } from '../settings/region';
import { createAccountApi } from './accountApi';
import { ApiError } from './apiError';
import { createEnvConfigSource, apiKeyPageUrl } from './envConfig';
import { cleanRemoteConfig, createRemoteConfigSync, REMOTE_CONFIG_PERIOD_MS } from './remoteConfig';
import { readReply } from './serviceClient';
import { toUsageDisplay } from './usageDisplay';
import { startUsagePoll, type UsagePollState } from './usagePoll';

describe('reply rules', () => {
  const failureMessage = 'Failed to fetch user info';
  const failures: Array<[string, number, unknown, { message: string; code?: number }]> = [
    ['status false with a text code', 200, { status: false, error_code: '30401' }, { message: 'Quillop API error 30401', code: 30401 }],
    ['403 without a body', 403, undefined, { message: 'Failed to fetch user info: 403' }],
    ['500 with a code and no message', 500, { code: 123 }, { message: 'Quillop API error 123', code: 123 }],
    ['the service message wins', 400, { error_code: 7, error_msg: '  Key disabled  ', message: 'other' }, { message: 'Key disabled', code: 7 }],
    ['message when error_msg is blank', 200, { status: false, error_msg: ' ', message: 'Nope' }, { message: 'Nope' }],
    ['an object without code or message', 502, {}, { message: 'Failed to fetch user info: 502' }],
    ['a text body with a failing status', 500, 'Bad gateway', { message: 'Failed to fetch user info: 500' }],
    ['a code that is not a number', 401, { code: 'abc' }, { message: 'Failed to fetch user info: 401' }],
  ];
  it.each(failures)('%s', (_name, status, body, expected) => {
    let failure: unknown;
    try {
      readReply(status, body, { failureMessage }, 'quillop_api_key');
    } catch (error) {
      failure = error;
    }
    expect(failure).toBeInstanceOf(ApiError);
    const error = failure as ApiError;
    expect(error.message).toBe(expected.message);
    expect(error.code).toBe(expected.code);
    expect(error.httpStatus).toBe(status);
    expect(error.credentialSource).toBe('quillop_api_key');
  });

  it('unwraps data unless told not to and returns an error envelope only when asked', () => {
    expect(readReply(200, { status: true, data: { user_id: 'u1' } })).toEqual({ user_id: 'u1' });
    expect(readReply(200, { status: true, data: { user_id: 'u1' } }, { unwrapData: false })).toEqual({ status: true, data: { user_id: 'u1' } });
    expect(readReply(200, { user_id: 'u1' })).toEqual({ user_id: 'u1' });
    expect(readReply(200, { data: null })).toBeNull();
    expect(readReply(200, 'plain text')).toBe('plain text');
    const envelope = { status: false, error_code: 5 };
    expect(readReply(200, envelope, { unwrapData: false, returnErrorEnvelope: true })).toBe(envelope);
    expect(() => readReply(200, envelope, { returnErrorEnvelope: true })).toThrow('Quillop API error 5');
  });
});

describe('toUsageDisplay', () => {
  const cases: Array<[string, Record<string, unknown>, { ratioLabel: string; progressValue: number | null } | null]> = [
    ['spend and limit', { daily_spend: 12.5, daily_spend_limit: 100 }, { ratioLabel: '12.5/100', progressValue: 12.5 }],
    ['no limit', { daily_spend: 3 }, { ratioLabel: '3/∞', progressValue: null }],
    ['null limit', { daily_spend: 3, daily_spend_limit: null }, { ratioLabel: '3/∞', progressValue: null }],
    ['a limit of 0', { daily_spend: 3, daily_spend_limit: 0 }, { ratioLabel: '3/0', progressValue: 100 }],
    ['nothing spent of a limit of 0', { daily_spend: 0, daily_spend_limit: 0 }, { ratioLabel: '0/0', progressValue: 0 }],
    ['over the limit', { daily_spend: 150, daily_spend_limit: 100 }, { ratioLabel: '150/100', progressValue: 100 }],
    ['a negative limit counts as 0', { daily_spend: 0, daily_spend_limit: -5 }, { ratioLabel: '0/0', progressValue: 0 }],
    ['grouped digits', { daily_spend: '1234567.5', daily_spend_limit: '2000000' }, { ratioLabel: '1,234,567.5/2,000,000', progressValue: 61.728375 }],
    ['a negative spend', { daily_spend: -1, daily_spend_limit: 100 }, null],
    ['no spend', { daily_spend_limit: 100 }, null],
    ['a blank spend', { daily_spend: '  ', daily_spend_limit: 100 }, null],
    ['an unparsable limit', { daily_spend: 1, daily_spend_limit: 'lots' }, null],
  ];
  it.each(cases)('%s', (_name, record, expected) => {
    const display = toUsageDisplay(record);
    if (expected === null) expect(display).toBeNull();
    else expect(display).toMatchObject(expected);
  });
});

describe('remote configuration cleaning', () => {
  it('keeps the first of each id, rounds down and drops what fails', () => {
    const payload = cleanRemoteConfig({
      chat_models: [
        { id: ' m1 ', name: ' One ', max_tokens: 8000.9, budget_tokens: 100, extra: true },
        { id: 'm1', name: 'Again', max_tokens: 10, budget_tokens: 10 },
        { id: 'm2', name: 'Zero', max_tokens: 0, budget_tokens: 10 },
        { id: 'm3', name: '   ', max_tokens: 10, budget_tokens: 10 },
        { id: 'm4', name: 'Text', max_tokens: 10, budget_tokens: '10' },
        { id: 'm5', name: 'Fraction', max_tokens: 0.5, budget_tokens: 10 },
        'not a model',
        { id: 'm6', name: 'Six', max_tokens: 2, budget_tokens: 1 },
      ],
      multimodal_model: { id: 'vision', name: 'Vision', max_tokens: 1, budget_tokens: Infinity },
      env_overrides: { LLM_TIMEOUT: '30' },
      rate_limit: { enabled: true, hourly_limit: 1 },
    });
    expect(payload).toEqual({
      chat_models: [
        { id: 'm1', name: 'One', max_tokens: 8000, budget_tokens: 100 },
        { id: 'm6', name: 'Six', max_tokens: 2, budget_tokens: 1 },
      ],
      env_overrides: { LLM_TIMEOUT: '30' },
      rate_limit: { enabled: true, hourly_limit: 1 },
    });
  });

  it.each([[[1, 2]], ['text'], [null], [{ env_overrides: [], chat_models: {}, rate_limit: 'no' }]])('a body like %j pushes empty lists only', (body) => {
    expect(cleanRemoteConfig(body)).toEqual({ env_overrides: {}, chat_models: [] });
  });
});

describe('remote configuration push', () => {
  function harness(fileBody: unknown, status = 200) {
    let now = 1_000_000;
    const published: unknown[] = [];
    const fetch = vi.fn(async (_address: string) => new Response(typeof fileBody === 'string' ? fileBody : JSON.stringify(fileBody), { status }));
    const models = [{ id: 'core', name: 'Core', max_tokens: 1, budget_tokens: 1 }];
    const invoke = vi.fn(async (command: string) => (command === 'get_remote_config_chat_models' ? models : null));
    const sync = createRemoteConfigSync({
      invoke: invoke as never,
      fetch: fetch as never,
      getEnvConfig: async () => ({ remote_config_url: 'http://127.0.0.1:1/config_file/remote.json' }),
      getCommonHeaders: async () => ({ accept: 'application/json' }),
      now: () => now,
      log: { info: () => {} },
      inShell: true,
      publish: (state) => published.push(state),
    });
    return { sync, fetch, invoke, published, advance: (ms: number) => void (now += ms) };
  }

  it('downloads once within 3 s, with the time in t, and publishes what the core holds', async () => {
    const h = harness({ chat_models: [] });
    await Promise.all([h.sync.pushRemoteConfig(), h.sync.pushRemoteConfig()]);
    h.advance(2999);
    await h.sync.pushRemoteConfig();
    expect(h.fetch).toHaveBeenCalledTimes(1);
    expect(new URL(h.fetch.mock.calls[0][0]).searchParams.get('t')).toBe('1000000');
    expect(h.invoke).toHaveBeenCalledWith('sync_remote_config', { config: { env_overrides: {}, chat_models: [] } });
    expect(h.sync.state()).toEqual({ remoteModels: [{ id: 'core', name: 'Core', max_tokens: 1, budget_tokens: 1 }], remoteModelsLoaded: true });
    h.advance(1);
    await h.sync.pushRemoteConfig();
    expect(h.fetch).toHaveBeenCalledTimes(2);
  });

  it('a failed download keeps the published models and pushes nothing', async () => {
    const h = harness('missing', 404);
    await h.sync.reloadModels();
    const before = h.sync.state();
    await h.sync.pushRemoteConfig();
    expect(h.invoke).not.toHaveBeenCalledWith('sync_remote_config', expect.anything());
    expect(h.sync.state()).toEqual(before);
  });

  it('a body that is not JSON pushes the empty payload', async () => {
    const h = harness('<html>not json</html>');
    await h.sync.pushRemoteConfig();
    expect(h.invoke).toHaveBeenCalledWith('sync_remote_config', { config: { env_overrides: {}, chat_models: [] } });
  });

  it('pushes every 10 minutes only while the page is connected to its core, and once it is back', async () => {
    const h = harness({ chat_models: [] });
    const { connection, become, listeners } = testConnection();
    let tick = () => {};
    const stop = h.sync.startForRegion({ setInterval: (run) => ((tick = run), 0), clearInterval: () => {} }, connection);
    const pushes = () => h.invoke.mock.calls.filter(([command]) => command === 'sync_remote_config').length;
    await vi.waitFor(() => expect(pushes()).toBe(1), stateWait);
    for (const down of ['lost', 'refused'] as const) {
      become(down);
      h.advance(REMOTE_CONFIG_PERIOD_MS);
      tick();
    }
    await Promise.resolve();
    expect(h.fetch).toHaveBeenCalledTimes(1);
    become('connected');
    await vi.waitFor(() => expect(pushes()).toBe(2), stateWait);
    h.advance(REMOTE_CONFIG_PERIOD_MS);
    tick();
    await vi.waitFor(() => expect(pushes()).toBe(3), stateWait);
    stop();
    expect(listeners()).toBe(0);
  });

  it('drops a model answer older than the newest region change', async () => {
    const h = harness({});
    let answerFirst: (value: unknown) => void = () => {};
    h.invoke.mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve as (value: unknown) => void)));
    const clock = { setInterval: () => 0, clearInterval: () => {} };
    h.advance(-10_000);
    const { connection } = testConnection();
    const stopFirst = h.sync.startForRegion(clock, connection);
    stopFirst();
    h.sync.startForRegion(clock, connection);
    await vi.waitFor(() => expect(h.sync.state().remoteModelsLoaded).toBe(true), stateWait);
    answerFirst([{ id: 'old', name: 'Old', max_tokens: 1, budget_tokens: 1 }]);
    await Promise.resolve();
    expect(h.sync.state().remoteModels.map((m) => m.id)).toEqual(['core']);
  });
});

describe('environment record', () => {
  it('caches an answer per region and never a failure', async () => {
    const regions = createRegionState();
    regions.settle('cn');
    const invoke = vi.fn().mockRejectedValueOnce(new Error('Invalid auth env: cn')).mockResolvedValue({ connect_domain: 'https://c' });
    const { getEnvConfig } = createEnvConfigSource(invoke as never, regions);
    await expect(getEnvConfig()).rejects.toThrow('Invalid auth env: cn');
    expect(await getEnvConfig()).toEqual({ connect_domain: 'https://c' });
    await getEnvConfig();
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(invoke).toHaveBeenLastCalledWith('get_env_config', { env: 'cn' });
  });

  it.each([
    ['https://open.example.com//', 'https://open.example.com/dashboard/api-keys'],
    ['', ''],
    [null, ''],
  ])('the API-key page of %j', (address, page) => expect(apiKeyPageUrl(address)).toBe(page));
});

describe('usage poll', () => {
  function clock() {
    let tick: (() => void) | null = null;
    return { now: () => 42, setInterval: (run: () => void) => ((tick = run), 1), clearInterval: () => void (tick = null), tick: () => tick?.() };
  }

  it('loads at once, never overlaps, keeps the shown usage on failure and aborts on stop', async () => {
    const c = clock();
    const states: UsagePollState[] = [];
    const signals: AbortSignal[] = [];
    let answer: { resolve(v: unknown): void; reject(e: unknown): void } | null = null;
    const fetchUsage = vi.fn(
      (signal: AbortSignal) =>
        new Promise<never>((resolve, reject) => {
          signals.push(signal);
          answer = { resolve: resolve as never, reject };
        }),
    );
    const stop = startUsagePoll(fetchUsage as never, (s) => states.push(s), c);
    expect(states.at(-1)).toEqual({ usage: null, isLoading: true, error: null, lastUpdatedAt: null });
    c.tick();
    expect(fetchUsage).toHaveBeenCalledTimes(1);
    answer!.resolve({ daily_spend: 1, daily_spend_limit: 4 });
    await vi.waitFor(() => expect(states.at(-1)?.usage?.ratioLabel).toBe('1/4'), stateWait);
    expect(states.at(-1)).toMatchObject({ isLoading: false, error: null, lastUpdatedAt: 42 });
    c.tick();
    answer!.reject(new ApiError('Quota service down'));
    await vi.waitFor(() => expect(states.at(-1)?.error).toBe('Quota service down'), stateWait);
    expect(states.at(-1)?.usage?.ratioLabel).toBe('1/4');
    c.tick();
    const published = states.length;
    stop();
    expect(signals.at(-1)?.aborted).toBe(true);
    answer!.resolve({ daily_spend: 9 });
    await Promise.resolve();
    expect(states.length).toBe(published);
  });
});

describe('applying an API key', () => {
  function memoryStorage(entries: Partial<Record<CredentialKey, string>>, failOn: CredentialKey | null = null): CredentialStorage & { entries: typeof entries } {
    return {
      entries,
      get: (key) => entries[key] ?? null,
      async set(key, value) {
        if (key === failOn && value !== null && value !== entries[key]) throw new Error('keyring locked');
        if (value === null) delete entries[key];
        else entries[key] = value;
      },
      async setMany() {},
      async clear() {},
    };
  }

  function api(storage: CredentialStorage, reply: () => Response) {
    const fetch = vi.fn(async (_address: string, _init: RequestInit) => reply());
    const sync = vi.fn(async (_value: string | null) => {});
    const account = createAccountApi({
      fetch: fetch as never,
      getEnvConfig: async () => ({ connect_domain: 'http://127.0.0.1:1' }),
      getCommonHeaders: async () => ({}),
      resolveConnectCredential: async () => ({ value: 'signed-in-key', source: 'quillop_access_key' }),
      storage: () => storage,
      syncQuillopApiKey: sync,
    });
    return { account, fetch, sync };
  }
  const info: AccountUserInfo = { user_id: 'u9', company_name: 'Acme' };
  const old = { auth_quillop_api_key: 'old-key', auth_apikey_info: '{"user_id":"u1"}' };

  it('validates with that key only, then stores it and pushes it into the core', async () => {
    const storage = memoryStorage({});
    const { account, fetch, sync } = api(storage, () => Response.json({ status: true, data: info }));
    expect(await account.saveValidatedQuillopApiKey('  new-key ')).toEqual(info);
    const headers = fetch.mock.calls[0][1].headers as Record<string, string>;
    expect(headers.apikey).toBe('new-key');
    expect(storage.entries).toEqual({ auth_quillop_api_key: 'new-key', auth_apikey_info: JSON.stringify(info) });
    expect(sync).toHaveBeenCalledWith('new-key');
  });

  it('a refused key changes nothing and is not retried', async () => {
    const storage = memoryStorage({ ...old });
    const { account, fetch, sync } = api(storage, () => new Response(null, { status: 403 }));
    await expect(account.saveValidatedQuillopApiKey('bad')).rejects.toThrow('Failed to fetch user info: 403');
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(storage.entries).toEqual(old);
    expect(sync).not.toHaveBeenCalled();
  });

  it('a failed store puts the previous key back, in storage and in the core', async () => {
    const storage = memoryStorage({ ...old }, 'auth_apikey_info');
    const { account, sync } = api(storage, () => Response.json(info));
    await expect(account.saveValidatedQuillopApiKey('new-key')).rejects.toThrow('keyring locked');
    expect(storage.entries).toEqual(old);
    expect(sync).toHaveBeenLastCalledWith('old-key');
  });

  it('an unconfigured account service fails before the credential is resolved', async () => {
    const resolve = vi.fn();
    const account = createAccountApi({
      fetch: vi.fn() as never, getEnvConfig: async () => ({ connect_domain: '' }), getCommonHeaders: async () => ({}),
      resolveConnectCredential: resolve, storage: () => null, syncQuillopApiKey: async () => {},
    });
    await expect(account.fetchUsage()).rejects.toThrow('The account service is not configured for this region.');
    expect(resolve).not.toHaveBeenCalled();
  });

  it('an empty key fails before any request', async () => {
    const { account, fetch } = api(memoryStorage({}), () => Response.json(info));
    await expect(account.validateQuillopApiKey('   ')).rejects.toThrow('Quillop API key is required.');
    expect(fetch).not.toHaveBeenCalled();
  });
});
