import type { CustomLlmEndpoint } from '../generated/records';

/** The user's own model endpoint as the preferences hold it. */
export type { CustomLlmEndpoint };

export interface SendGateInput {
  /** False until the first answer of `get_user_preferences` (or its failure) arrived. */
  preferencesLoaded: boolean;
  signedIn: boolean;
  /** The maker's API key, when the user set one. */
  quillopApiKey: string | null;
  customLlmEndpoint: CustomLlmEndpoint | null;
  customLlmApikey: string | null;
  /** The core has LLM_API_KEY for an endpoint saved without a key. */
  customLlmKeyFromEnvironment?: boolean;
  /** Whether this build can sign in at all. */
  signInAvailable: boolean;
}

export type SendGateDecision =
  | { kind: 'send' }
  /** Nothing is known yet: refuse quietly with a short note, open nothing. */
  | { kind: 'wait'; textKey: 'composer.gate.preferencesLoading' }
  | { kind: 'start_sign_in'; textKey: 'composer.gate.signInRequired' }
  | { kind: 'open_endpoint_settings'; textKey: 'composer.gate.signInUnavailable' | 'composer.gate.keyMissing' };

const filled = (value: string | null | undefined) => typeof value === 'string' && value.trim() !== '';

/**
 * The same test the core applies before it routes a turn to the user's
 * endpoint: three models and a key, its own or LLM_API_KEY of the core.
 */
export function hasUsableCustomEndpoint(endpoint: CustomLlmEndpoint | null, apiKey: string | null,
  keyFromEnvironment = false): boolean {
  if (!endpoint || !(filled(apiKey) || keyFromEnvironment)) return false;
  return filled(endpoint.chat_model) && filled(endpoint.multimodal_model) && filled(endpoint.embedding_model);
}

/** Whether a message may be sent now, and what to do instead when it may not. */
export function decideSend(input: SendGateInput): SendGateDecision {
  if (input.signedIn || filled(input.quillopApiKey)) return { kind: 'send' };
  if (!input.preferencesLoaded) return { kind: 'wait', textKey: 'composer.gate.preferencesLoading' };
  if (hasUsableCustomEndpoint(input.customLlmEndpoint, input.customLlmApikey, input.customLlmKeyFromEnvironment)) {
    return { kind: 'send' };
  }
  // The endpoint and models are kept, the key is not (no keyring took it at the last run).
  if (input.customLlmEndpoint && filled(input.customLlmEndpoint.base_url) && !filled(input.customLlmApikey)
    && !input.customLlmKeyFromEnvironment) {
    return { kind: 'open_endpoint_settings', textKey: 'composer.gate.keyMissing' };
  }
  if (input.signInAvailable) return { kind: 'start_sign_in', textKey: 'composer.gate.signInRequired' };
  return { kind: 'open_endpoint_settings', textKey: 'composer.gate.signInUnavailable' };
}
