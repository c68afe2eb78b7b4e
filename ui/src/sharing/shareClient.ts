// The page's client of the file-share service: generating a share from a
// local file, listing, reading, downloading, changing, cancelling and
// deleting shares. Every call makes its client from the current region's
// address, so a change of region applies to the next call.
import type { AccountUserInfo } from '../auth/authSession';
import type { Invoke } from '../bridge/bridge';
import { checked, type Schema } from '../drawers/schemaCheck';
import { desktopOnlyError } from '../frame/shell';
import { PageTextError } from '../i18n/pageText';
import { ApiError } from '../services/apiError';
import type { ResolveConnectCredential } from '../services/credential';
import type { GetEnvConfig } from '../services/envConfig';
import {
  createServiceClient,
  requestWithAuthRetry,
  withOneAuthRetry,
  type CommonHeaders,
  type ServiceClient,
  type ServiceRequest,
} from '../services/serviceClient';
import { base64Parts } from './base64Parts';
import {
  readPreparedUploadFile,
  shareSchemas,
  type FileShareEnvelope,
  type GeneratedShare,
  type PreparedUploadFile,
  type SharedResourceCancelResult,
  type SharedResourceDeleteResult,
  type SharedResourceItem,
  type SharedResourceListPage,
  type SharedResourceUpdateResult,
} from './shareRecords';
import {
  checkShareRequest,
  normaliseListQuery,
  updatePayload,
  type CheckedShareRequest,
  type SharedResourceGenerateRequest,
  type SharedResourceListQuery,
  type SharedResourceUpdateRequest,
} from './shareRequest';

export const SHARE_PATH_ROOT = '/hub/file-shares';
export const SHARE_PASSCODE_REFUSED_CODE = 6030101007;
const INSPECTED_DOWNLOAD_BYTES = 65_536;
const TIMEOUT = { transfer: 120_000, read: 15_000, change: 30_000 } as const;

export interface ShareClientDeps {
  invoke: Invoke;
  fetch: typeof fetch;
  getEnvConfig: GetEnvConfig;
  getCommonHeaders: CommonHeaders;
  resolveConnectCredential: ResolveConnectCredential;
  inShell: () => boolean;
  /** The signed-in user's stored account information; null when none or unreadable. */
  accountInfo: () => AccountUserInfo | null;
}

export interface DownloadedShareFile {
  bytes: Uint8Array;
  contentType: string;
}

const segment = (value: string) => encodeURIComponent(value);

function shareCodeSegment(code: string, label: string): string {
  const trimmed = (code ?? '').trim();
  if (!trimmed) throw new Error(`Invalid ${label}.share_code: must not be empty`);
  return segment(trimmed);
}

export function sharerNameOf(info: AccountUserInfo | null): string {
  for (const value of [info?.user_name, info?.email, info?.mobile_number, info?.user_id]) {
    const trimmed = typeof value === 'string' ? value.trim() : '';
    if (trimmed) return trimmed;
  }
  return '';
}

const emptyEnvelope = <T>(data: T): FileShareEnvelope<T> => ({ status: true, error_code: 0, error_msg: null, error_params: {}, data });

export function createShareClient(deps: ShareClientDeps) {
  async function client(): Promise<ServiceClient> {
    const record = await deps.getEnvConfig();
    const baseURL = record.tessmar_domain?.trim() ?? '';
    // Never a relative address: that would reach the page's own bridge.
    if (!baseURL) throw new PageTextError('service.noAddress.fileShare');
    return createServiceClient(
      { baseURL, headerAuthMode: 'connect_bearer' },
      { fetch: deps.fetch, getCommonHeaders: deps.getCommonHeaders, resolveConnectCredential: deps.resolveConnectCredential },
    );
  }

  async function envelopeCall<T>(request: ServiceRequest, failureMessage: string, schema: Schema<FileShareEnvelope<T>>, label: string, service?: ServiceClient) {
    const reply = await requestWithAuthRetry(service ?? (await client()), request, { failureMessage, unwrapData: false, returnErrorEnvelope: true });
    return checked(schema, reply, label);
  }

  async function prepareSharedResourceUploadFile(request: CheckedShareRequest): Promise<PreparedUploadFile> {
    const args = {
      share_type: request.share_type,
      ...(request.session_id ? { session_id: request.session_id } : {}),
      file_path: request.file_path,
      ...(request.base_dir ? { base_dir: request.base_dir } : {}),
      ...(request.base_dirs ? { base_dirs: request.base_dirs } : {}),
    };
    return readPreparedUploadFile(await deps.invoke<unknown>('prepare_shared_resource_upload_file', { request: args }));
  }

  function sharerName(): string {
    try {
      return sharerNameOf(deps.accountInfo());
    } catch {
      return '';
    }
  }

  async function generateSharedResource(given: SharedResourceGenerateRequest): Promise<FileShareEnvelope<GeneratedShare>> {
    if (!deps.inShell()) throw desktopOnlyError('shared resource generation');
    const request = checkShareRequest(given);
    const service = await client();
    const prepared = await prepareSharedResourceUploadFile(request);
    const form = new FormData();
    const file = new Blob(base64Parts(prepared.data_base64), { type: prepared.content_type || 'text/html' });
    form.append('file', file, prepared.filename);
    form.append('title', request.share_title);
    form.append('description', request.description);
    form.append('sharer_name', sharerName());
    form.append('generate_passcode', request.generate_passcode ? 'true' : 'false');
    if (request.expires_days !== null) form.append('expires_days', String(request.expires_days));
    if (request.generate_passcode && request.passcode) form.append('passcode', request.passcode);
    return envelopeCall<GeneratedShare>(
      { url: `${SHARE_PATH_ROOT}/${segment(request.share_type)}/generate`, method: 'POST', body: form, timeout: TIMEOUT.transfer },
      'Failed to generate shared resource',
      shareSchemas.generate,
      'shared resource generate response',
      service,
    );
  }

  async function listSharedResources(query: SharedResourceListQuery = {}): Promise<FileShareEnvelope<SharedResourceListPage>> {
    if (!deps.inShell()) return emptyEnvelope({ page: query.page ?? 1, size: query.size ?? 20, total: 0, items: [] });
    const { share_type, ...body } = normaliseListQuery(query);
    return envelopeCall<SharedResourceListPage>(
      { url: `${SHARE_PATH_ROOT}/${segment(share_type)}/list`, method: 'POST', body, timeout: TIMEOUT.read },
      'Failed to list shared resources',
      shareSchemas.list,
      'shared resource list response',
    );
  }

  async function getFileShareMetadata(shareCode: string): Promise<FileShareEnvelope<SharedResourceItem>> {
    const code = shareCodeSegment(shareCode, 'file share metadata request');
    return envelopeCall<SharedResourceItem>(
      { url: `${SHARE_PATH_ROOT}/${code}`, method: 'GET', timeout: TIMEOUT.read },
      'Failed to load shared file metadata',
      shareSchemas.metadata,
      'file share public metadata response',
    );
  }

  async function downloadFileShareContent(shareCode: string, passcode?: string | null): Promise<DownloadedShareFile> {
    const code = shareCodeSegment(shareCode, 'file share content request');
    const secret = passcode?.trim() ?? '';
    const request: ServiceRequest = {
      url: `${SHARE_PATH_ROOT}/${code}/content`,
      method: 'GET',
      timeout: TIMEOUT.transfer,
      ...(secret ? { headers: { 'x-share-passcode': secret } } : {}),
    };
    const service = await client();
    return withOneAuthRetry(service, async (forceRefresh) => {
      const { response, credentialSource } = await service.request(request, { forceRefresh });
      const bytes = new Uint8Array(await response.arrayBuffer());
      const contentType = response.headers.get('content-type') ?? '';
      if (!response.ok) {
        throw new ApiError(`Failed to download shared file: ${response.status}`, {
          httpStatus: response.status,
          ...(credentialSource ? { credentialSource } : {}),
        });
      }
      const refusal = downloadRefusal(bytes, contentType);
      if (refusal) throw refusal;
      return { bytes, contentType };
    });
  }

  async function updateSharedResource(request: SharedResourceUpdateRequest): Promise<FileShareEnvelope<SharedResourceUpdateResult>> {
    const code = shareCodeSegment(request.share_code, 'shared resource update request');
    const body = updatePayload(request);
    return envelopeCall<SharedResourceUpdateResult>(
      { url: `${SHARE_PATH_ROOT}/${code}`, method: 'PUT', body, timeout: TIMEOUT.change },
      'Failed to update shared resource',
      shareSchemas.update,
      'shared resource update response',
    );
  }

  async function deleteSharedResource(shareCode: string): Promise<FileShareEnvelope<SharedResourceDeleteResult>> {
    const code = shareCodeSegment(shareCode, 'shared resource delete request');
    return envelopeCall<SharedResourceDeleteResult>(
      { url: `${SHARE_PATH_ROOT}/${code}`, method: 'DELETE', timeout: TIMEOUT.change },
      'Failed to delete shared resource',
      shareSchemas.delete,
      'shared resource delete response',
    );
  }

  async function cancelSharedResource(shareCode: string): Promise<FileShareEnvelope<SharedResourceCancelResult>> {
    const code = shareCodeSegment(shareCode, 'shared resource cancel request');
    return envelopeCall<SharedResourceCancelResult>(
      { url: `${SHARE_PATH_ROOT}/${code}/cancel`, method: 'POST', timeout: TIMEOUT.change },
      'Failed to cancel shared resource',
      shareSchemas.cancel,
      'shared resource cancel response',
    );
  }

  return {
    prepareSharedResourceUploadFile,
    generateSharedResource,
    listSharedResources,
    getFileShareMetadata,
    downloadFileShareContent,
    updateSharedResource,
    deleteSharedResource,
    cancelSharedResource,
  };
}

export type ShareClient = ReturnType<typeof createShareClient>;

function parsedJson(bytes: Uint8Array): unknown {
  const text = new TextDecoder().decode(bytes).trim();
  if (!text.startsWith('{')) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** A 200 reply may still be the service's refusal (a wrong passcode) in an envelope. */
function downloadRefusal(bytes: Uint8Array, contentType: string): ApiError | null {
  const mediaType = (contentType.split(';', 1)[0] ?? '').trim().toLowerCase();
  if (!mediaType.includes('json') && mediaType !== 'text/plain' && bytes.length > INSPECTED_DOWNLOAD_BYTES) return null;
  const body = parsedJson(bytes);
  if (typeof body !== 'object' || body === null) return null;
  const envelope = body as Record<string, unknown>;
  if (envelope.status !== false || typeof envelope.error_code !== 'number' || !Number.isInteger(envelope.error_code)) return null;
  const message = typeof envelope.error_msg === 'string' && envelope.error_msg.trim() ? envelope.error_msg.trim() : 'Failed to download shared file';
  return new ApiError(message, { code: envelope.error_code, httpStatus: 200 });
}
