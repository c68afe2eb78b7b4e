import { describe, expect, it } from 'vitest';
import { decideSend, type SendGateInput } from './sendGate';
import { t } from '../i18n/catalogue';

const endpoint = { base_url: 'http://127.0.0.1:9/v1', chat_model: 'c', multimodal_model: 'm', embedding_model: 'e' };

function input(overrides: Partial<SendGateInput>): SendGateInput {
  return {
    preferencesLoaded: true,
    signedIn: false,
    quillopApiKey: null,
    customLlmEndpoint: null,
    customLlmApikey: null,
    signInAvailable: false,
    ...overrides,
  };
}

describe('decideSend', () => {
  it.each<[string, Partial<SendGateInput>, string]>([
    ['own endpoint with three models and a key', { customLlmEndpoint: endpoint, customLlmApikey: 'sk-1' }, 'send'],
    ['own endpoint with a blank key', { customLlmEndpoint: endpoint, customLlmApikey: '  ' }, 'open_endpoint_settings'],
    ['own endpoint whose key did not outlive the last run, sign-in available', { customLlmEndpoint: endpoint, signInAvailable: true }, 'open_endpoint_settings'],
    ['own endpoint without a key, LLM_API_KEY in the core', { customLlmEndpoint: endpoint, customLlmKeyFromEnvironment: true }, 'send'],
    ['LLM_API_KEY but no endpoint', { customLlmKeyFromEnvironment: true }, 'open_endpoint_settings'],
    ['own endpoint missing a model', { customLlmEndpoint: { ...endpoint, embedding_model: null }, customLlmApikey: 'k' }, 'open_endpoint_settings'],
    ['own endpoint with a blank model', { customLlmEndpoint: { ...endpoint, multimodal_model: ' ' }, customLlmApikey: 'k' }, 'open_endpoint_settings'],
    ['key without endpoint', { customLlmApikey: 'k' }, 'open_endpoint_settings'],
    ['signed in', { signedIn: true }, 'send'],
    ['maker API key', { quillopApiKey: 'qk' }, 'send'],
    ['blank maker API key', { quillopApiKey: ' ' }, 'open_endpoint_settings'],
    ['nothing, sign-in available', { signInAvailable: true }, 'start_sign_in'],
    ['nothing, no sign-in in this build', {}, 'open_endpoint_settings'],
    ['preferences not loaded yet', { preferencesLoaded: false, signInAvailable: true }, 'wait'],
    ['preferences not loaded yet, signed in', { preferencesLoaded: false, signedIn: true }, 'send'],
    ['preferences not loaded yet, stale endpoint ignored', { preferencesLoaded: false, customLlmEndpoint: endpoint, customLlmApikey: 'k' }, 'wait'],
  ])('%s', (_name, overrides, kind) => {
    const decision = decideSend(input(overrides));
    expect(decision.kind).toBe(kind);
    if (decision.kind !== 'send') expect(t(decision.textKey, 'en')).not.toBe('');
  });
});

describe('an own endpoint kept without its key', () => {
  it('says the key is missing and how to give it, not that sign-in is unavailable', () => {
    for (const signInAvailable of [false, true]) {
      const decision = decideSend(input({ customLlmEndpoint: endpoint, customLlmApikey: null, signInAvailable }));
      expect(decision).toEqual({ kind: 'open_endpoint_settings', textKey: 'composer.gate.keyMissing' });
      expect(t(decision.kind === 'send' ? '' : decision.textKey, 'en')).toContain('LLM_API_KEY');
    }
    expect(decideSend(input({})).kind === 'open_endpoint_settings' && decideSend(input({})))
      .toEqual({ kind: 'open_endpoint_settings', textKey: 'composer.gate.signInUnavailable' });
  });
});
