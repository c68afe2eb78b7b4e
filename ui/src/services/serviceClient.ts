// The one HTTP client for the maker's services: the common headers, the
// credential in the client's header mode, the reply envelope and one retry
// with a forcibly refreshed access key after an authorisation failure.
import type { Invoke } from '../bridge/bridge';
import { ApiError, isApiError } from './apiError';
import type { ConnectCredentialSource, ResolveConnectCredential } from './credential';

export type HeaderAuthMode = 'none' | 'connect_bearer' | 'connect_apikey';
export type AuthErrorClass = 'A' | 'C';

export const MISSING_CREDENTIAL_TEXT = 'Missing Quillop/Connect credential';
export const DEFAULT_FAILURE_MESSAGE = 'Failed to fetch Quillop API';

const AUTH_ERROR_CODES = new Set([30401, 30404, 30407, 30409, 30410, 30411, 30412, 30152, 30801]);
export const classifyAuthError = (code: number): AuthErrorClass => (AUTH_ERROR_CODES.has(code) ? 'A' : 'C');

export type CommonHeaders = () => Promise<Record<string, string>>;

/** The headers of every request; the device id is asked once it is known, empty while it cannot be had. */
export function createCommonHeaders(invoke: Invoke): CommonHeaders {
  let deviceId: string | null = null;
  return async () => {
    if (deviceId === null) {
      try {
        const id = await invoke<unknown>('get_telemetry_device_id');
        if (typeof id === 'string') deviceId = id;
      } catch {
        // asked again on the next request
      }
    }
    return {
      accept: 'application/json',
      'x-quillop-from': 'ostrel-desktop',
      'x-requested-with': 'XMLHttpRequest',
      'x-signature-id': deviceId ?? '',
    };
  };
}

export interface ServiceRequest {
  /** Relative to the client's base address. */
  url: string;
  method?: string;
  params?: Record<string, string | number | boolean>;
  /** Milliseconds; the platform's own when unset. */
  timeout?: number;
  signal?: AbortSignal;
  /** Sent as JSON unless it is already a body the page's fetch takes. */
  body?: unknown;
  headers?: Record<string, string>;
}

export interface BareReply {
  response: Response;
  credentialSource: ConnectCredentialSource | null;
}

export interface ServiceClientDeps {
  fetch: typeof fetch;
  getCommonHeaders: CommonHeaders;
  resolveConnectCredential: ResolveConnectCredential;
  classifyAuthError?: (code: number) => AuthErrorClass;
}

export interface ServiceClient {
  readonly baseURL: string;
  readonly headerAuthMode: HeaderAuthMode;
  classifyAuthError(code: number): AuthErrorClass;
  /** The request with headers and credential, the reply as it came. */
  request(request: ServiceRequest, options?: { forceRefresh?: boolean }): Promise<BareReply>;
}

function addressOf(baseURL: string, request: ServiceRequest): string {
  const base = baseURL.replace(/\/+$/u, '');
  const path = request.url.startsWith('/') ? request.url : `/${request.url}`;
  const address = new URL(/^[a-z][a-z0-9+.-]*:/iu.test(request.url) ? request.url : base + path);
  for (const [key, value] of Object.entries(request.params ?? {})) address.searchParams.set(key, String(value));
  return address.toString();
}

function bodyOf(body: unknown): { body?: BodyInit; json: boolean } {
  if (body === undefined) return { json: false };
  if (typeof body === 'string' || body instanceof Blob || body instanceof ArrayBuffer || body instanceof FormData || body instanceof URLSearchParams) {
    return { body: body as BodyInit, json: false };
  }
  return { body: JSON.stringify(body), json: true };
}

/** One signal for the caller's abort and the time-out. */
function signalOf(request: ServiceRequest): AbortSignal | undefined {
  const signals = [request.signal, request.timeout ? AbortSignal.timeout(request.timeout) : undefined].filter((s): s is AbortSignal => Boolean(s));
  if (signals.length <= 1) return signals[0];
  return AbortSignal.any(signals);
}

export function createServiceClient(config: { baseURL: string; headerAuthMode: HeaderAuthMode }, deps: ServiceClientDeps): ServiceClient {
  const classify = deps.classifyAuthError ?? classifyAuthError;
  return {
    baseURL: config.baseURL,
    headerAuthMode: config.headerAuthMode,
    classifyAuthError: classify,
    async request(request, options = {}) {
      const headers: Record<string, string> = { ...(await deps.getCommonHeaders()), ...(request.headers ?? {}) };
      let credentialSource: ConnectCredentialSource | null = null;
      if (config.headerAuthMode !== 'none') {
        const credential = await deps.resolveConnectCredential({ forceRefresh: options.forceRefresh ?? false });
        if (!credential) throw new ApiError(MISSING_CREDENTIAL_TEXT);
        credentialSource = credential.source;
        if (config.headerAuthMode === 'connect_bearer') headers.Authorization = `Bearer ${credential.value}`;
        else headers.apikey = credential.value;
      }
      const { body, json } = bodyOf(request.body);
      if (json && !Object.keys(headers).some((name) => name.toLowerCase() === 'content-type')) headers['content-type'] = 'application/json';
      const response = await deps.fetch(addressOf(config.baseURL, request), {
        method: request.method ?? 'GET',
        headers,
        body,
        signal: signalOf(request),
      });
      return { response, credentialSource };
    },
  };
}

export interface ReplyOptions {
  failureMessage?: string;
  unwrapData?: boolean;
  returnErrorEnvelope?: boolean;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function codeOf(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && /^\s*[+-]?\d+\s*$/u.test(value)) return Number.parseInt(value, 10);
  return undefined;
}

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The envelope rules applied to a reply's status and parsed body (undefined when it was not JSON). */
export function readReply(httpStatus: number, body: unknown, options: ReplyOptions = {}, credentialSource?: ConnectCredentialSource): unknown {
  const failureMessage = options.failureMessage ?? DEFAULT_FAILURE_MESSAGE;
  const ok = httpStatus >= 200 && httpStatus <= 299;
  const source = credentialSource ? { credentialSource } : {};
  if (!isPlainObject(body)) {
    if (!ok) throw new ApiError(`${failureMessage}: ${httpStatus}`, { httpStatus, ...source });
    return body;
  }
  const code = codeOf(body.error_code ?? body.code);
  const message =
    trimmedText(body.error_msg) ||
    trimmedText(body.message) ||
    (code !== undefined ? `Quillop API error ${code}` : `${failureMessage}: ${httpStatus}`);
  const failure = () => new ApiError(message, { ...(code !== undefined ? { code } : {}), httpStatus, ...source });
  if (!ok) throw failure();
  const unwrap = options.unwrapData !== false;
  if (body.status === false) {
    if (options.returnErrorEnvelope && !unwrap) return body;
    throw failure();
  }
  return unwrap && 'data' in body ? body.data : body;
}

async function parsedBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function isAuthorisationFailure(client: ServiceClient, error: unknown): boolean {
  if (!isApiError(error)) return false;
  if (error.httpStatus === 401 || error.httpStatus === 403) return true;
  return error.code !== undefined && client.classifyAuthError(error.code) === 'A';
}

async function requestOnce(client: ServiceClient, request: ServiceRequest, options: ReplyOptions, forceRefresh: boolean) {
  const { response, credentialSource } = await client.request(request, { forceRefresh });
  return readReply(response.status, await parsedBody(response), options, credentialSource ?? undefined);
}

/** Runs an attempt; an authorisation failure of the signed-in access key is tried once more after a forced refresh. */
export async function withOneAuthRetry<T>(client: ServiceClient, attempt: (forceRefresh: boolean) => Promise<T>): Promise<T> {
  try {
    return await attempt(false);
  } catch (error) {
    if (!isAuthorisationFailure(client, error) || (error as ApiError).credentialSource !== 'quillop_access_key') throw error;
    return attempt(true);
  }
}

/** The reply's payload, with the one retry after a refreshed access key. */
export async function requestWithAuthRetry<T = unknown>(client: ServiceClient, request: ServiceRequest, options: ReplyOptions = {}): Promise<T> {
  return (await withOneAuthRetry(client, (forceRefresh) => requestOnce(client, request, options, forceRefresh))) as T;
}
