// The account service calls: user information, the day's usage, validating
// an API key and applying one (restoring the previous key when storing fails).
import {
  clearApiKeyUserInfo,
  clearQuillopApiKey,
  loadApiKeyUserInfo,
  loadQuillopApiKey,
  storeApiKeyUserInfo,
  storeQuillopApiKey,
  type AccountUserInfo,
} from '../auth/authSession';
import type { CoreKeySync } from '../auth/coreKeySync';
import type { CredentialStorage } from '../auth/credentialStorage';
import { ApiError } from './apiError';
import { onlyApiKey, type ResolveConnectCredential } from './credential';
import type { GetEnvConfig } from './envConfig';
import { createServiceClient, requestWithAuthRetry, type CommonHeaders } from './serviceClient';
import type { UsageRecord } from './usageDisplay';

export const API_KEY_REQUIRED_TEXT = 'Quillop API key is required.';
export const ACCOUNT_SERVICE_MISSING_TEXT = 'The account service is not configured for this region.';

export interface AccountApiDeps {
  fetch: typeof fetch;
  getEnvConfig: GetEnvConfig;
  getCommonHeaders: CommonHeaders;
  resolveConnectCredential: ResolveConnectCredential;
  storage: () => CredentialStorage | null;
  syncQuillopApiKey: CoreKeySync;
}

export function createAccountApi(deps: AccountApiDeps) {
  async function accountClient(resolveConnectCredential: ResolveConnectCredential = deps.resolveConnectCredential) {
    const record = await deps.getEnvConfig();
    // Checked before the credential is resolved, which may refresh or end the session.
    if (!record.connect_domain?.trim()) throw new ApiError(ACCOUNT_SERVICE_MISSING_TEXT);
    return createServiceClient(
      { baseURL: record.connect_domain ?? '', headerAuthMode: 'connect_apikey' },
      { fetch: deps.fetch, getCommonHeaders: deps.getCommonHeaders, resolveConnectCredential },
    );
  }

  async function fetchUserInfo(signal?: AbortSignal): Promise<AccountUserInfo> {
    const client = await accountClient();
    return requestWithAuthRetry<AccountUserInfo>(client, { url: '/oauth/userinfo', method: 'GET', signal }, { failureMessage: 'Failed to fetch user info' });
  }

  async function fetchUsage(signal?: AbortSignal): Promise<UsageRecord> {
    const client = await accountClient();
    return requestWithAuthRetry<UsageRecord>(client, { url: '/oauth/usage', method: 'GET', signal }, { failureMessage: 'Failed to fetch usage info' });
  }

  async function validateQuillopApiKey(key: string): Promise<AccountUserInfo> {
    const trimmed = key.trim();
    if (!trimmed) throw new ApiError(API_KEY_REQUIRED_TEXT);
    const client = await accountClient(onlyApiKey(trimmed));
    return requestWithAuthRetry<AccountUserInfo>(client, { url: '/oauth/userinfo', method: 'GET' }, { failureMessage: 'Failed to fetch user info' });
  }

  async function saveValidatedQuillopApiKey(key: string): Promise<AccountUserInfo> {
    const trimmed = key.trim();
    if (!trimmed) throw new ApiError(API_KEY_REQUIRED_TEXT);
    const storage = deps.storage();
    if (!storage) throw new Error('The stored credentials are not loaded yet.');
    const previousKey = loadQuillopApiKey(storage);
    const previousInfo = loadApiKeyUserInfo(storage);
    const info = await validateQuillopApiKey(trimmed);
    try {
      await storeQuillopApiKey(storage, trimmed);
      await storeApiKeyUserInfo(storage, info);
      await deps.syncQuillopApiKey(trimmed);
      return info;
    } catch (failure) {
      const quietly = (step: () => Promise<unknown>) => step().catch(() => undefined);
      await quietly(() => (previousKey ? storeQuillopApiKey(storage, previousKey) : clearQuillopApiKey(storage)));
      await quietly(() => (previousInfo ? storeApiKeyUserInfo(storage, previousInfo) : clearApiKeyUserInfo(storage)));
      await quietly(() => deps.syncQuillopApiKey(previousKey));
      throw failure;
    }
  }

  return { fetchUserInfo, fetchUsage, validateQuillopApiKey, saveValidatedQuillopApiKey };
}

export type AccountApi = ReturnType<typeof createAccountApi>;
