import { describe, expect, it, vi } from 'vitest';
import { accountBlockView, type AccountBlockInput } from './accountBlock';
import { ApiError } from '../services/apiError';
import { clearApiKey, saveApiKey, type ApiKeyActions } from './apiKeyDialog';

const ADA = { user_id: 'u', user_name: ' ', email: 'ada@example.com', company_name: ' Acme ' };
const KEY_USER = { user_id: 'k', company_name: 'Keyco' };

describe('the account block', () => {
  const base: AccountBlockInput = { isLoggedIn: false, userInfo: null, quillopApiKey: null, quillopApiKeyUserInfo: null, signInConfigured: true };
  it.each<[string, Partial<AccountBlockInput>, ReturnType<typeof accountBlockView>]>([
    ['signed in', { isLoggedIn: true, userInfo: ADA }, { kind: 'signed_in', displayName: 'ada@example.com', companyName: 'Acme' }],
    ['signed in and a key', { isLoggedIn: true, userInfo: ADA, quillopApiKey: 'qk', quillopApiKeyUserInfo: KEY_USER },
      { kind: 'signed_in', displayName: 'ada@example.com', companyName: 'Acme' }],
    ['a key only', { quillopApiKey: 'qk', quillopApiKeyUserInfo: KEY_USER }, { kind: 'local', apiKeyMode: true, companyInfo: 'Keyco', showSignIn: false }],
    ['a key whose user has no company', { quillopApiKey: 'qk', quillopApiKeyUserInfo: { user_id: 'k' } },
      { kind: 'local', apiKeyMode: true, companyInfo: null, showSignIn: false }],
    ['neither', {}, { kind: 'local', apiKeyMode: false, companyInfo: null, showSignIn: true }],
    ['neither, sign-in not configured', { signInConfigured: false }, { kind: 'local', apiKeyMode: false, companyInfo: null, showSignIn: false }],
  ])('%s', (_name, over, view) => {
    expect(accountBlockView({ ...base, ...over })).toEqual(view);
  });
});

describe('the API key dialog', () => {
  function actions(over: Partial<ApiKeyActions> = {}) {
    const steps: string[] = [];
    const given: ApiKeyActions = {
      saveValidatedQuillopApiKey: async (key) => (steps.push(`validate ${key}`), KEY_USER),
      syncQuillopApiKey: async (value) => void steps.push(`sync ${value}`),
      clearStoredApiKey: async () => void steps.push('clear stored'),
      track: async (name, props) => void steps.push(`track ${name} ${JSON.stringify(props)}`),
      onSaved: (key) => void steps.push(`saved ${key}`),
      log: { error: vi.fn() },
      ...over,
    };
    return { given, steps };
  }

  it.each<[string, Partial<ApiKeyActions>, string | null, string[]]>([
    ['saves a validated key', {}, null, ['validate qk-1', 'track user.set_apikey {"action":"set"}', 'saved qk-1']],
    ['refuses a key the account service refuses', { saveValidatedQuillopApiKey: () => Promise.reject(new Error('HTTP 401')) }, 'apiKey.invalid', []],
    ['refuses a key with the service\'s own refusal', { saveValidatedQuillopApiKey: () => Promise.reject(new ApiError('request timed out', { httpStatus: 401 })) },
      'apiKey.invalid', []],
    ['says an unreachable account service is a network fault', { saveValidatedQuillopApiKey: () => Promise.reject(new TypeError('Failed to fetch')) },
      'failure.network', []],
    ['says a timed-out check is a network fault', { saveValidatedQuillopApiKey: () => Promise.reject(new Error('The operation timed out.')) },
      'failure.network', []],
    ['reports a failure after the key was taken', { onSaved: () => Promise.reject(new Error('reload failed')) }, 'apiKey.saveFailed',
      ['validate qk-1', 'track user.set_apikey {"action":"set"}']],
  ])('%s', async (_name, over, errorKey, steps) => {
    const made = actions(over);
    const outcome = await saveApiKey(made.given, '  qk-1 ');
    expect(outcome).toEqual(errorKey ? { ok: false, errorKey } : { ok: true });
    expect(made.steps).toEqual(steps);
  });

  it('clears: null into the core first, then the stored key, and reports a failure', async () => {
    const made = actions();
    expect(await clearApiKey(made.given)).toEqual({ ok: true });
    expect(made.steps).toEqual(['sync null', 'clear stored', 'track user.set_apikey {"action":"clear"}', 'saved null']);
    const failing = actions({ syncQuillopApiKey: () => Promise.reject(new Error('core gone')) });
    expect(await clearApiKey(failing.given)).toEqual({ ok: false, errorKey: 'apiKey.clearFailed' });
    expect(failing.steps).toEqual([]);
  });
});
