// What the import shows: a failure as the user reads it, the conflict and
// warning lines of a preview, the package size and the format badge.
import { coreLineText } from '../../../errors/coreLines';
import { failureText } from '../../../errors/failureText';
import { isApiError } from '../../../services/apiError';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/coreLines';
import '../../../i18n/entries/skillImport';
import type { UiLanguage } from '../../../i18n/types';
import { packageIssueMessage, type SkillPackagePreview } from './packageApi';

const CODE_TEXTS: Record<string, string | null> = {
  SHARED_SKILL_IMPORT_CONTENT_TYPE_UNSUPPORTED: 'skillImport.error.notValid',
  SHARED_SKILL_IMPORT_FILE_TYPE_UNSUPPORTED: 'skillImport.error.notValid',
  SHARED_RESOURCE_SKILL_PACKAGE_ZIP_INVALID: 'skillImport.error.notValid',
  SHARED_SKILL_IMPORT_FILE_EMPTY: 'skillImport.error.empty',
  SHARED_SKILL_IMPORT_FILE_TOO_LARGE: 'skillImport.error.tooLarge',
  SHARED_RESOURCE_SKILL_PACKAGE_SKILL_MD_REQUIRED: 'skillImport.error.skillMd',
  SHARED_RESOURCE_SKILL_PACKAGE_PATH_FORBIDDEN: 'skillImport.error.unsafePaths',
};
// Failures of the staging step the user cannot act on: the step's own text.
const FALLBACK_CODES = new Set([
  'SHARED_SKILL_IMPORT_BASE64_INVALID', 'SHARED_SKILL_IMPORT_DEST_INVALID', 'SHARED_SKILL_IMPORT_DIR_CREATE_FAILED',
  'SHARED_SKILL_IMPORT_WRITE_FAILED', 'SHARED_SKILL_IMPORT_ACTIVATE_FAILED', 'SHARED_SKILL_IMPORT_FILENAME_REQUIRED',
  'SHARED_SKILL_IMPORT_FILENAME_INVALID', 'SHARED_SKILL_IMPORT_SHARE_CODE_REQUIRED', 'SHARED_SKILL_IMPORT_SHARE_CODE_INVALID',
]);

// How the core's own failures start: an upper-snake code and a colon.
const CODE_PREFIX = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+:/;

export interface ImportFailureOptions {
  marketplace?: boolean;
  /**
   * The package a preview read: a failure in words that are not the core's (the ZIP reader's "Not a
   * zip archive", the file system's) says the file is no skill package it can read, those words kept.
   */
  packageName?: string;
}

/**
 * A failure of an import step: for an Open Platform import a missing skill or a
 * failed detail or download first; then a known code's text, else the package
 * issue's hint, else the message (the core's lines in the page's language), else the step's fallback.
 */
export function importFailureText(error: unknown, fallbackKey: string, lang: UiLanguage, options: ImportFailureOptions = {}): string {
  const raw = failureText(error).trim();
  const message = raw ? packageIssueMessage(raw).trim() : '';
  if (options.marketplace && isApiError(error) && error.httpStatus === 404) return t('skillImport.error.marketplaceMissing', lang);
  const said = `${message}\n${raw}`.toLowerCase();
  if (said.includes('invalid marketplace skill detail response') || said.includes('failed to load marketplace skill metadata')) {
    return t('skillImport.error.marketplaceDetails', lang);
  }
  if (said.includes('failed to download marketplace skill package')) return t('skillImport.error.marketplaceDownload', lang);
  const code = (raw || message).split(':')[0].trim();
  const known = CODE_TEXTS[code];
  if (known) return t(known, lang);
  if (FALLBACK_CODES.has(code)) return t(fallbackKey, lang);
  const worded = coreLineText(message, lang);
  if (worded !== null) return worded;
  if (options.packageName && message && !CODE_PREFIX.test(raw)) {
    return t('skillImport.error.unreadable', lang, { name: options.packageName, detail: message });
  }
  return message || t(fallbackKey, lang);
}

export interface NoteLine {
  text: string;
  tone: 'blocking' | 'note';
}

/** The preview's conflicts (blocking ones red) and warnings, in the dialog's words. */
export function previewNotes(preview: SkillPackagePreview, lang: UiLanguage): NoteLine[] {
  const name = preview.effective_target_name;
  const knownConflict = (kind: string) => kind === 'USER_SKILL_EXISTS' || kind === 'OFFICIAL_NAME_RESERVED';
  const knownWarning = (kind: string) => kind === 'NON_CANONICAL_PACKAGE_ROOTS' || kind === 'SCRIPT_LIKE_FILES_OUTSIDE_SCRIPTS';
  const entries = (list: readonly string[]) => (list.length ? list.join(lang === 'en' ? ', ' : '、') : t('skillImport.unknownEntries', lang));
  return [
    ...preview.conflicts.map((conflict): NoteLine => ({
      text: knownConflict(conflict.kind) ? t(`skillImport.conflict.${conflict.kind}`, lang, { name }) : conflict.message,
      tone: conflict.blocking ? 'blocking' : 'note',
    })),
    ...preview.warnings.map((warning): NoteLine => ({
      text: knownWarning(warning.kind) ? t(`skillImport.warning.${warning.kind}`, lang, { entries: entries(warning.entries) }) : warning.message,
      tone: 'note',
    })),
  ];
}

/** "0 B" when not positive; B, KB, MB, GB with one decimal below 10 (none in bytes). */
export function packageSizeText(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

export function formatBadge(format: string, lang: UiLanguage): string {
  return ['skill', 'zip', 'directory'].includes(format) ? t(`skillImport.format.${format}`, lang) : format;
}

export const hasConflict = (preview: SkillPackagePreview | null, kind: string) => preview?.conflicts.some((c) => c.kind === kind) ?? false;
export const hasBlockingConflict = (preview: SkillPackagePreview | null) => preview?.conflicts.some((c) => c.blocking) ?? false;
