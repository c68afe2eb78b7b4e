// Which Quillop credential a request carries: the API key the user entered,
// else the access key of the signed-in session (refreshed when due or asked).
import type { StoredAuthSession } from '../auth/authSession';

export type ConnectCredentialSource = 'quillop_api_key' | 'quillop_access_key';

export interface ResolvedCredential {
  value: string;
  source: ConnectCredentialSource;
}

export type ResolveConnectCredential = (options: { forceRefresh: boolean }) => Promise<ResolvedCredential | null>;

export interface CredentialSources {
  loadApiKey(): string | null;
  ensureFreshSession(forceRefresh: boolean): Promise<StoredAuthSession | null>;
}

export function createCredentialResolver(sources: CredentialSources): ResolveConnectCredential {
  return async ({ forceRefresh }) => {
    const apiKey = sources.loadApiKey()?.trim();
    if (apiKey) return { value: apiKey, source: 'quillop_api_key' };
    const session = await sources.ensureFreshSession(forceRefresh);
    const accessKey = session?.accessKey?.trim();
    return accessKey ? { value: accessKey, source: 'quillop_access_key' } : null;
  };
}

/** The one credential given, never any other (validating a key the user typed). */
export const onlyApiKey = (key: string): ResolveConnectCredential => async () => ({ value: key, source: 'quillop_api_key' });
