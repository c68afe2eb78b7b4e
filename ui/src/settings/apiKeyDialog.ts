// Saving and clearing the maker API key from its dialog: what runs, in which
// order, and the text a failure shows.
import type { AccountUserInfo } from '../auth/authSession';
import { classifyFailure } from '../errors/friendlyError';
import { isApiError } from '../services/apiError';
import '../i18n/entries/auth';

export const API_KEY_EVENT = 'user.set_apikey';

export interface ApiKeyActions {
  /** Validates the key against the account service, then stores it and pushes it into the core. */
  saveValidatedQuillopApiKey(key: string): Promise<AccountUserInfo>;
  syncQuillopApiKey(value: string | null): Promise<void>;
  /** Removes the stored key and its account. */
  clearStoredApiKey(): Promise<void>;
  track(eventName: string, properties: Record<string, unknown>): Promise<void>;
  onSaved(key: string | null): void | Promise<void>;
  log: { error(...args: unknown[]): void };
}

export type ApiKeyOutcome =
  | { ok: true }
  | { ok: false; errorKey: 'apiKey.invalid' | 'apiKey.saveFailed' | 'apiKey.clearFailed' | 'failure.network' };

// The account service never answered (the browser's fetch refuses with a TypeError, or the
// text names a network fault): that says nothing about the key.
const unreachable = (error: unknown) => !isApiError(error) && (error instanceof TypeError || classifyFailure(error) === 'network');

export async function saveApiKey(actions: ApiKeyActions, typed: string): Promise<ApiKeyOutcome> {
  const key = typed.trim();
  try {
    await actions.saveValidatedQuillopApiKey(key);
  } catch (error) {
    actions.log.error('Failed to validate Quillop API key:', error);
    return { ok: false, errorKey: unreachable(error) ? 'failure.network' : 'apiKey.invalid' };
  }
  try {
    await actions.track(API_KEY_EVENT, { action: 'set' });
    await actions.onSaved(key);
    return { ok: true };
  } catch (error) {
    actions.log.error('Failed to save Quillop API key:', error);
    return { ok: false, errorKey: 'apiKey.saveFailed' };
  }
}

export async function clearApiKey(actions: ApiKeyActions): Promise<ApiKeyOutcome> {
  try {
    await actions.syncQuillopApiKey(null);
    await actions.clearStoredApiKey();
    await actions.track(API_KEY_EVENT, { action: 'clear' });
    await actions.onSaved(null);
    return { ok: true };
  } catch (error) {
    actions.log.error('Failed to clear Quillop API key:', error);
    return { ok: false, errorKey: 'apiKey.clearFailed' };
  }
}
