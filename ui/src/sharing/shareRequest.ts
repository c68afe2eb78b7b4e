// What a share request, a list query and a settings change become before
// anything is sent; a request that fails its check is never sent.
import { isShareableHtmlPath, isShareablePackagePath, isValidSharePasscode, PASSCODE_REASON } from './sharePaths';
import { readShareType, type ShareType } from './shareRecords';

export type ShareExpiryDays = 7 | 30 | 90 | null;

export interface SharedResourceGenerateRequest {
  share_type?: ShareType | string | null;
  session_id?: string | null;
  file_path: string;
  base_dir?: string | null;
  base_dirs?: readonly string[] | null;
  share_title?: string | null;
  description?: string | null;
  expires_days?: ShareExpiryDays;
  passcode?: string | null;
  generate_passcode?: boolean;
}

export interface CheckedShareRequest {
  share_type: ShareType;
  session_id?: string;
  file_path: string;
  base_dir?: string;
  base_dirs?: string[];
  share_title: string;
  description: string;
  expires_days: ShareExpiryDays;
  passcode?: string;
  generate_passcode: boolean;
}

const LABEL = 'shared resource generate request';
const refused = (field: string, reason: string) => new Error(`Invalid ${LABEL}.${field}: ${reason}`);

export function checkShareRequest(request: SharedResourceGenerateRequest): CheckedShareRequest {
  const shareType = readShareType(request.share_type);
  const filePath = (request.file_path ?? '').trim();
  if (!filePath) throw refused('file_path', 'must not be empty');
  const generatePasscode = request.generate_passcode !== false;
  const sessionId = (request.session_id ?? '').trim();
  if (shareType === 'html' && !sessionId) throw refused('session_id', 'must not be empty');
  if (shareType === 'html' && !isShareableHtmlPath(filePath)) throw refused('file_path', 'only HTML files can be shared');
  if (shareType === 'skill' && !isShareablePackagePath(filePath)) throw refused('file_path', 'only .skill or .zip packages can be shared');
  const baseDir = (request.base_dir ?? '').trim();
  const baseDirs = (request.base_dirs ?? []).map((dir) => dir.trim()).filter(Boolean);
  let passcode: string | undefined;
  if (generatePasscode && request.passcode) {
    if (!isValidSharePasscode(request.passcode)) throw refused('passcode', PASSCODE_REASON);
    passcode = request.passcode;
  }
  return {
    share_type: shareType,
    ...(sessionId ? { session_id: sessionId } : {}),
    file_path: filePath,
    ...(baseDir ? { base_dir: baseDir } : {}),
    ...(baseDirs.length > 0 ? { base_dirs: baseDirs } : {}),
    share_title: (request.share_title ?? '').trim(),
    description: (request.description ?? '').trim(),
    expires_days: request.expires_days ?? null,
    ...(passcode !== undefined ? { passcode } : {}),
    generate_passcode: generatePasscode,
  };
}

export interface SharedResourceListQuery {
  share_type?: ShareType | string | null;
  keyword?: string | null;
  status?: string | null;
  page?: number | null;
  size?: number | null;
}

export interface NormalisedListQuery {
  share_type: ShareType;
  keyword: string;
  status: '' | 'active' | 'deleted' | 'canceled';
  page: number;
  size: number;
}

const LISTED_STATUSES = new Set(['active', 'deleted', 'canceled']);
const integerPart = (value: number | null | undefined, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : fallback;

export function normaliseListQuery(query: SharedResourceListQuery = {}): NormalisedListQuery {
  const status = query.status && LISTED_STATUSES.has(query.status) ? (query.status as NormalisedListQuery['status']) : '';
  return {
    share_type: readShareType(query.share_type),
    keyword: query.keyword?.trim() ?? '',
    status,
    page: Math.max(1, integerPart(query.page, 1)),
    size: Math.min(100, Math.max(1, integerPart(query.size, 20))),
  };
}

export interface SharedResourceUpdateRequest {
  share_code: string;
  share_title?: string;
  description?: string;
  /** Days from now, or null for no expiry. */
  expires_days?: number | null;
  generate_passcode?: boolean;
  passcode?: string | null;
}

/** The JSON of a settings change: only the keys the request gives. */
export function updatePayload(request: SharedResourceUpdateRequest): Record<string, unknown> {
  const payload: Record<string, unknown> = {};
  if (request.share_title !== undefined) payload.title = request.share_title.trim();
  if (request.description !== undefined) payload.description = request.description.trim();
  if ('expires_days' in request) payload.expires_days = request.expires_days ?? null;
  if (typeof request.generate_passcode === 'boolean') payload.generate_passcode = request.generate_passcode;
  if ('passcode' in request && request.generate_passcode !== true) {
    const passcode = (request.passcode ?? '').trim();
    if (passcode && !isValidSharePasscode(passcode)) throw new Error(`Invalid shared resource update request.passcode: ${PASSCODE_REASON}`);
    payload.passcode = passcode;
  }
  return payload;
}
