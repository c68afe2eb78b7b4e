// The signed-in session and the API key as the stored entries hold them, and
// when a session counts as valid: the reading rules, the token response kept,
// the plan of what to do before a call, and the plan at start.
import type { CredentialStorage } from './credentialStorage';

export interface AccountUserInfo {
  user_id?: string;
  company_id?: string;
  user_name?: string;
  email?: string;
  mobile_number?: string;
  company_name?: string;
}

export interface StoredAuthSession {
  accessToken: string | null;
  accessKey: string | null;
  refreshToken: string | null;
  accessTokenExpiresAt: number | null;
  refreshTokenExpiresAt: number | null;
  scope: string | null;
  tokenType: string | null;
  userInfo: AccountUserInfo | null;
}

export interface OAuthTokenResponse {
  access_token?: string | null;
  access_key?: string | null;
  refresh_token?: string | null;
  token_type?: string | null;
  expires_in: number;
  refresh_token_expires_in?: number | null;
  scope?: string | null;
}

export const TOKEN_RESPONSE_MISSING_TEXT = 'OAuth token response missing access_key/access_token';
/** A token counts as expired this long before its expiry. */
export const EXPIRY_MARGIN_SECONDS = 30;

/** An expiry counts only as a base-10 integer above 0. */
export function readExpiry(text: string | null): number | null {
  if (text === null || !/^\s*[+-]?\d+\s*$/u.test(text)) return null;
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 ? value : null;
}

function readJson<T>(text: string | null): T | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as T) : null;
  } catch {
    return null;
  }
}

export function loadAuthSession(storage: CredentialStorage): StoredAuthSession {
  const accessToken = storage.get('auth_access_token');
  return {
    accessToken,
    accessKey: storage.get('auth_access_key') ?? accessToken,
    refreshToken: storage.get('auth_refresh_token'),
    accessTokenExpiresAt: readExpiry(storage.get('auth_access_token_expires_at')),
    refreshTokenExpiresAt: readExpiry(storage.get('auth_refresh_token_expires_at')),
    scope: storage.get('auth_scope'),
    tokenType: storage.get('auth_token_type'),
    userInfo: readJson<AccountUserInfo>(storage.get('auth_user_info')),
  };
}

const trimmed = (value: string | null | undefined) => (typeof value === 'string' ? value.trim() : '');

/** Keeps a sign-in's or a refresh's tokens; the refresh token given is kept when the answer has none. */
export async function storeTokenResponse(
  storage: CredentialStorage,
  nowSeconds: number,
  response: OAuthTokenResponse,
  previousRefreshToken: string | null,
): Promise<StoredAuthSession> {
  const accessToken = trimmed(response.access_token) || trimmed(response.access_key);
  const accessKey = trimmed(response.access_key) || trimmed(response.access_token);
  if (!accessToken || !accessKey) throw new Error(TOKEN_RESPONSE_MISSING_TEXT);
  const accessExpiry = nowSeconds + Math.floor(Number(response.expires_in) || 0);
  const refreshToken = (response.refresh_token ?? '') || previousRefreshToken || null;
  // Without a lifetime the refresh token is taken as already expired.
  const refreshExpiry = refreshToken ? nowSeconds + Math.floor(Number(response.refresh_token_expires_in ?? 0) || 0) : null;
  await storage.setMany({
    auth_access_token: accessToken,
    auth_access_key: accessKey,
    auth_refresh_token: refreshToken,
    auth_access_token_expires_at: String(accessExpiry),
    auth_refresh_token_expires_at: refreshExpiry === null ? null : String(refreshExpiry),
    auth_scope: response.scope ?? null,
    auth_token_type: response.token_type ?? null,
  });
  return { ...loadAuthSession(storage), userInfo: null };
}

export const storeUserInfo = (storage: CredentialStorage, info: AccountUserInfo) => storage.set('auth_user_info', JSON.stringify(info));

export function loadQuillopApiKey(storage: CredentialStorage): string | null {
  return trimmed(storage.get('auth_quillop_api_key')) || null;
}
export const storeQuillopApiKey = (storage: CredentialStorage, key: string) => storage.set('auth_quillop_api_key', key.trim() || null);
export const clearQuillopApiKey = (storage: CredentialStorage) => storage.set('auth_quillop_api_key', null);
export const loadApiKeyUserInfo = (storage: CredentialStorage) => readJson<AccountUserInfo>(storage.get('auth_apikey_info'));
export const storeApiKeyUserInfo = (storage: CredentialStorage, info: AccountUserInfo) => storage.set('auth_apikey_info', JSON.stringify(info));
export const clearApiKeyUserInfo = (storage: CredentialStorage) => storage.set('auth_apikey_info', null);
export const clearAuthStorage = (storage: CredentialStorage) => storage.clear();

/** The first non-empty of the user name, email and mobile number. */
export function accountDisplayName(info: AccountUserInfo | null): string {
  for (const value of [info?.user_name, info?.email, info?.mobile_number]) if (trimmed(value)) return trimmed(value);
  return '';
}
export const accountCompanyName = (info: AccountUserInfo | null) => trimmed(info?.company_name);
export function telemetryIdentity(info: AccountUserInfo | null): { accountId?: string; companyId?: string } | null {
  const accountId = trimmed(info?.user_id);
  const companyId = trimmed(info?.company_id);
  if (!accountId && !companyId) return null;
  return { ...(accountId ? { accountId } : {}), ...(companyId ? { companyId } : {}) };
}

export function isTokenExpired(expiresAt: number | null, nowSeconds: number): boolean {
  return expiresAt === null || nowSeconds >= expiresAt - EXPIRY_MARGIN_SECONDS;
}

export type AuthSyncPlan =
  | { kind: 'none' }
  | { kind: 'sync'; accessKey: string }
  | { kind: 'refresh'; refreshToken: string }
  | { kind: 'invalid'; reason: 'refresh_token_expired' | 'missing_refresh_token' | 'missing_access_key' };

export function planAuthSync(session: StoredAuthSession, nowSeconds: number, forceRefresh = false): AuthSyncPlan {
  if (!session.accessToken && !session.accessKey && !session.refreshToken && !session.userInfo) return { kind: 'none' };
  const accessKey = trimmed(session.accessKey) || trimmed(session.accessToken);
  if (accessKey && !isTokenExpired(session.accessTokenExpiresAt, nowSeconds) && !forceRefresh) return { kind: 'sync', accessKey };
  const refreshToken = trimmed(session.refreshToken);
  if (refreshToken && !isTokenExpired(session.refreshTokenExpiresAt, nowSeconds)) return { kind: 'refresh', refreshToken };
  if (refreshToken) return { kind: 'invalid', reason: 'refresh_token_expired' };
  return { kind: 'invalid', reason: accessKey ? 'missing_refresh_token' : 'missing_access_key' };
}

export type StartupAuthPlan =
  | { kind: 'noop' }
  | { kind: 'refresh-silent'; refreshToken: string }
  | { kind: 'expired' }
  | { kind: 'refresh-blocking' };

export function startupAuthPlan(session: StoredAuthSession, nowSeconds: number): StartupAuthPlan {
  if (!session.accessToken) return { kind: 'noop' };
  if (isTokenExpired(session.accessTokenExpiresAt, nowSeconds)) {
    const refreshToken = trimmed(session.refreshToken);
    return refreshToken && !isTokenExpired(session.refreshTokenExpiresAt, nowSeconds)
      ? { kind: 'refresh-silent', refreshToken }
      : { kind: 'expired' };
  }
  return session.userInfo ? { kind: 'noop' } : { kind: 'refresh-blocking' };
}

/** Signed in: an access token and the account's information are both held. */
export const isLoggedIn = (session: StoredAuthSession) => Boolean(session.accessToken && session.userInfo);
