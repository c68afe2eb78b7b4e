// The texts a share is shown and copied with: its expiry, its validity and
// the share-details text a user sends to someone else.
import dayjs from 'dayjs';
import customParseFormat from 'dayjs/plugin/customParseFormat';
import { pickText, type LocalizedText, type UiLanguage } from '../frame/language';
import type { ShareType } from './shareRecords';

dayjs.extend(customParseFormat);

const STRICT_FORMATS = [
  'YYYY-M-D', 'YYYY-MM-DD', 'YYYY/M/D', 'YYYY/MM/DD',
  'YYYY-M-D H:m:s', 'YYYY-MM-DD HH:mm:ss', 'YYYY/M/D H:m:s', 'YYYY/MM/DD HH:mm:ss',
  'M/D/YYYY', 'MM/DD/YYYY', 'M/D/YYYY H:m:s', 'MM/DD/YYYY HH:mm:ss',
];

// Only ISO 8601 texts reach the general parser: the browser's own date
// parser would read almost any text with a number in it as some date.
const ISO_8601 = /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)?(?:Z|[+-]\d{2}:?\d{2})?$/iu;

/** A share date read strictly in the known formats, then as ISO 8601; null when it is no date. */
export function parseShareDate(text: string): dayjs.Dayjs | null {
  for (const format of STRICT_FORMATS) {
    const parsed = dayjs(text, format, true);
    if (parsed.isValid()) return parsed;
  }
  // The general parser rolls an impossible day over into the next month.
  if (!ISO_8601.test(text) || !dayjs(text.slice(0, 10), 'YYYY-MM-DD', true).isValid()) return null;
  const parsed = dayjs(text);
  return parsed.isValid() ? parsed : null;
}

/** "MM/DD/YYYY" in English, "YYYY/MM/DD" in Chinese and Japanese; a text that is no date as given. */
export function formatShareExpiry(value: string | null | undefined, language: UiLanguage): string {
  const text = value?.trim() ?? '';
  if (!text) return '';
  const date = parseShareDate(text);
  if (!date) return text;
  return date.format(language === 'en' ? 'MM/DD/YYYY' : 'YYYY/MM/DD');
}

const VALID_INDEFINITELY: LocalizedText = { en: 'Valid indefinitely', zh: '永久有效', ja: '無期限' };

/** The display of an expiry, or the indefinite validity when there is none. */
export function shareValidityText(expiresAt: string | null | undefined, language: UiLanguage): string {
  return formatShareExpiry(expiresAt, language) || pickText(language, VALID_INDEFINITELY);
}

export interface ShareDetails {
  shareType: ShareType;
  title?: string | null;
  sharerName?: string | null;
  shareLink?: string | null;
  passcode?: string | null;
  expiryValue?: string | null;
}

const LINES: Record<UiLanguage, { link: string; passcode: string; noPasscode: string; validity: string }> = {
  en: { link: 'Share link: ', passcode: 'Passcode: ', noPasscode: 'No password', validity: 'Validity: ' },
  zh: { link: '访问链接: ', passcode: '访问密码: ', noPasscode: '无密码', validity: '有效期: ' },
  ja: { link: '共有リンク: ', passcode: 'パスコード: ', noPasscode: 'パスコードなし', validity: '有効期限: ' },
};

function headline(language: UiLanguage, shareType: ShareType, name: string, title: string): string {
  const skill = shareType === 'skill';
  if (language === 'zh') {
    return `分享信息: ${name ? `用户 ${name} ` : '有人'}分享了一个${skill ? '技能' : '网页'}${title ? `「${title}」` : ''}给你。`;
  }
  if (language === 'ja') {
    return `共有情報: ${name ? `${name} さん` : '誰か'} が${skill ? 'Skill' : 'Webページ'}${title ? `「${title}」` : ''}を共有しました。`;
  }
  return `Share details: ${name || 'Someone'} shared ${skill ? 'a skill' : 'a web page'}${title ? ` "${title}"` : ''} with you.`;
}

/** The four lines copied for a share; nothing without a link. */
export function buildShareDetailsText(details: ShareDetails, language: UiLanguage): string | null {
  const trim = (value: string | null | undefined) => value?.trim() ?? '';
  const link = trim(details.shareLink);
  if (!link) return null;
  const lines = LINES[language];
  return [
    headline(language, details.shareType, trim(details.sharerName), trim(details.title)),
    lines.link + link,
    lines.passcode + (trim(details.passcode) || lines.noPasscode),
    lines.validity + trim(details.expiryValue),
  ].join('\n');
}
