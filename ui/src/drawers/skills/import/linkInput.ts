// What "Install via link" and install deep links accept: a bare share code,
// an install link of the application's scheme, a share link carrying
// `share_code`, or an Open Platform skill page. A pasted link only yields a
// share code or a slug; the host that is fetched is always the region's.
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/skillImport';
import type { UiLanguage } from '../../../i18n/types';

export type SkillImportInputCode =
  | 'SKILL_IMPORT_INPUT_REQUIRED'
  | 'SKILL_IMPORT_INPUT_INVALID'
  | 'SKILL_IMPORT_DEEP_LINK_UNSUPPORTED'
  | 'SKILL_IMPORT_DEEP_LINK_MISSING_SHARE_CODE'
  | 'SKILL_IMPORT_MARKETPLACE_LINK_INVALID'
  | 'SKILL_IMPORT_SHARED_LINK_MISSING_SHARE_CODE'
  | 'SKILL_IMPORT_NOT_SHARED_LINK';

export class SkillImportInputError extends Error {
  constructor(readonly code: SkillImportInputCode) {
    super(code);
    this.name = 'SkillImportInputError';
  }
}

export type SharedImportSource = 'share_code' | 'shared_link' | 'deeplink';

export type SkillImportInput =
  | { source: SharedImportSource; shareCode: string }
  | { source: 'open_platform_link'; slug: string; pageUrl: string };

export const APP_SCHEME = 'ostrel-desktop:';
const SHARE_CODE = /^[A-Za-z0-9_-]{1,128}$/u;
const SLUG = /^[A-Za-z0-9._-]{1,256}$/u;
const LIBRARY_PATH = '/marketplace/agent-skills';

export const isShareCode = (value: string) => SHARE_CODE.test(value);

const withoutTrailingSlashes = (path: string) => path.replace(/\/+$/u, '');

function parsedUrl(text: string): URL | null {
  // Only text with a scheme counts as a link; "ab_12" stays a share code.
  if (!/^[A-Za-z][A-Za-z0-9+.-]*:/u.test(text)) return null;
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function decodedSegment(segment: string): string | null {
  try {
    return decodeURIComponent(segment).trim();
  } catch {
    return null;
  }
}

export function parseSkillImportInput(input: string): SkillImportInput {
  const text = input.trim();
  if (!text) throw new SkillImportInputError('SKILL_IMPORT_INPUT_REQUIRED');
  const url = parsedUrl(text);
  if (!url) {
    if (isShareCode(text)) return { source: 'share_code', shareCode: text };
    throw new SkillImportInputError('SKILL_IMPORT_INPUT_INVALID');
  }
  if (url.protocol === APP_SCHEME) {
    // Non-special schemes keep the host in `host` and the path after it.
    if (url.hostname !== 'skill' || withoutTrailingSlashes(url.pathname) !== '/install') {
      throw new SkillImportInputError('SKILL_IMPORT_DEEP_LINK_UNSUPPORTED');
    }
    const code = ['id', 'share_code'].map((key) => url.searchParams.get(key)?.trim() ?? '').find(isShareCode);
    if (!code) throw new SkillImportInputError('SKILL_IMPORT_DEEP_LINK_MISSING_SHARE_CODE');
    return { source: 'deeplink', shareCode: code };
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new SkillImportInputError('SKILL_IMPORT_INPUT_INVALID');
  const path = withoutTrailingSlashes(url.pathname);
  if (path.startsWith(`${LIBRARY_PATH}/`)) {
    const segment = path.slice(LIBRARY_PATH.length + 1);
    const slug = segment.includes('/') ? null : decodedSegment(segment);
    if (slug && SLUG.test(slug)) return { source: 'open_platform_link', slug, pageUrl: text };
  }
  if (url.pathname.startsWith(LIBRARY_PATH)) throw new SkillImportInputError('SKILL_IMPORT_MARKETPLACE_LINK_INVALID');
  const code = url.searchParams.get('share_code')?.trim() ?? '';
  if (!isShareCode(code)) throw new SkillImportInputError('SKILL_IMPORT_SHARED_LINK_MISSING_SHARE_CODE');
  return { source: 'shared_link', shareCode: code };
}

/** A deep link that must name a share: an Open Platform page is refused. */
export function parseShareInstallLink(input: string): { source: SharedImportSource; shareCode: string } {
  const parsed = parseSkillImportInput(input);
  if (parsed.source === 'open_platform_link') throw new SkillImportInputError('SKILL_IMPORT_NOT_SHARED_LINK');
  return parsed;
}

/** The Open Platform skill library page; a placeholder while the domain is unknown. */
export function skillLibraryPage(openDomain: string | null | undefined): string {
  const domain = (openDomain ?? '').trim().replace(/\/+$/u, '');
  return `${domain || '{open_domain}'}${LIBRARY_PATH}`;
}

export function skillImportInputText(error: unknown, lang: UiLanguage, libraryPage: string): string | null {
  if (!(error instanceof SkillImportInputError)) return null;
  return t(`skillImport.input.${error.code}`, lang, { page: libraryPage });
}
