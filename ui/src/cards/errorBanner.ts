import { friendlyErrorText } from '../errors/friendlyError';
import { t } from '../i18n/catalogue';
import '../i18n/entries/cards';
import '../i18n/entries/coreLines';
import type { UiLanguage } from '../i18n/types';
import type { ChatError } from '../chat/runtime/types';

interface RateLimitDetail {
  window?: unknown;
  retry_after_secs?: unknown;
}

function rateLimitDetail(message: string): RateLimitDetail | null {
  const at = message.indexOf('E_RATE_LIMIT:');
  if (at < 0) return null;
  const rest = message.slice(at + 'E_RATE_LIMIT:'.length);
  const start = rest.indexOf('{');
  const end = rest.lastIndexOf('}');
  if (start < 0 || end < start) return null;
  try {
    const parsed: unknown = JSON.parse(rest.slice(start, end + 1));
    return parsed && typeof parsed === 'object' ? (parsed as RateLimitDetail) : null;
  } catch {
    return null;
  }
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** The text of the error banner under the cards: the page's own words in `lang`, or what the failure says. */
export function errorBannerText(error: ChatError, lang: UiLanguage, now: Date): string {
  if (error.text) return t(error.text.key, lang, error.text.vars);
  const { message } = error;
  const limit = rateLimitDetail(message);
  if (limit) {
    if (limit.window === 'daily') return t('cards.error.dailyLimit', lang);
    const seconds = Number(limit.retry_after_secs);
    const at = new Date(now.getTime() + (Number.isFinite(seconds) ? seconds : 0) * 1000);
    return t('cards.error.hourlyLimit', lang, { time: `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}` });
  }
  return friendlyErrorText(message, lang, t('cards.error.fallback', lang));
}
