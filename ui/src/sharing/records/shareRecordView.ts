// What a share record shows: its title, kind, dates, passcode and validity
// lines, status chip, size text, details text and the entries of its menu.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import type { ShareStatus, SharedResourceItem } from '../shareRecords';
import { buildShareDetailsText, parseShareDate } from '../shareTexts';

export const shareRecordTitle = (item: SharedResourceItem) => item.share_title || item.original_filename || item.share_code;

export const isHtmlShareRecord = (item: SharedResourceItem) =>
  item.content_type.toLowerCase().includes('html') || /\.html?$/iu.test(item.original_filename);

export type ShareDestructiveAction = 'cancel' | 'delete' | null;

export function shareRecordDestructiveAction(item: SharedResourceItem): ShareDestructiveAction {
  if (item.status === 'active' || item.status === 'outdated') return 'cancel';
  if (item.status === 'canceled') return 'delete';
  return null;
}

function recordDate(value: string | null | undefined, format: string): string {
  const text = value?.trim() ?? '';
  if (!text) return '--';
  const date = parseShareDate(text);
  return date ? date.format(format) : text;
}

export const shareRecordTime = (item: SharedResourceItem) => recordDate(item.created_at, 'YYYY/MM/DD');
export const shareRecordExpiryDate = (value: string | null | undefined, lang: UiLanguage) =>
  recordDate(value, lang === 'en' ? 'MM/DD/YYYY' : 'YYYY/MM/DD');

export function shareRecordPasscodeLine(item: SharedResourceItem, lang: UiLanguage): string {
  const passcode = item.passcode.trim();
  return passcode ? t('shareRecords.passcodeLine', lang, { passcode }) : t('share.noPasscode', lang);
}

const validityText = (item: SharedResourceItem, lang: UiLanguage) =>
  item.expires_at?.trim() ? shareRecordExpiryDate(item.expires_at, lang) : t('shareRecords.validIndefinitely', lang);

export function shareRecordValidityLine(item: SharedResourceItem, lang: UiLanguage): string {
  return item.expires_at?.trim() ? t('shareRecords.validUntil', lang, { date: validityText(item, lang) }) : t('shareRecords.validIndefinitely', lang);
}

export function shareRecordDetailsText(item: SharedResourceItem, lang: UiLanguage): string | null {
  return buildShareDetailsText({
    shareType: item.share_type,
    title: shareRecordTitle(item),
    sharerName: item.sharer_name,
    shareLink: item.share_link?.trim() ?? '',
    passcode: item.passcode,
    expiryValue: validityText(item, lang),
  }, lang);
}

const STATUS_LABELS: Record<ShareStatus, string> = {
  active: 'shareRecords.status.active',
  canceled: 'shareRecords.status.canceled',
  deleted: 'shareRecords.status.deleted',
  outdated: 'shareRecords.status.outdated',
};
export const shareStatusLabel = (status: ShareStatus, lang: UiLanguage) => t(STATUS_LABELS[status], lang);

/** Bytes as B, KB, MB or GB: no decimals from 10 up or in bytes, else one. */
export function shareSizeText(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 || unit === 0 ? Math.round(value) : value.toFixed(1)} ${units[unit]}`;
}

export type ShareMenuEntry = 'edit_settings' | 'copy_details' | 'view_qr' | 'unpublish' | 'delete';

/** The item menu's entries in order with whether each is enabled. */
export function shareRecordMenuEntries(item: SharedResourceItem, mutating: boolean): { id: ShareMenuEntry; enabled: boolean }[] {
  const entries: { id: ShareMenuEntry; enabled: boolean }[] = [
    { id: 'edit_settings', enabled: !mutating && (item.status === 'active' || item.status === 'outdated') },
    { id: 'copy_details', enabled: true },
    { id: 'view_qr', enabled: true },
  ];
  const destructive = shareRecordDestructiveAction(item);
  if (destructive === 'cancel') entries.push({ id: 'unpublish', enabled: !mutating && item.status === 'active' });
  if (destructive === 'delete') entries.push({ id: 'delete', enabled: !mutating });
  return entries;
}
