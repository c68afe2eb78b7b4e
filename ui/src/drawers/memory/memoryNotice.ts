// What the Memories entry says when long-term memory stopped, or stays on
// after an update or a recall that did not go through: why, in the words of
// the embedding service's failure, and what brings it back. A "ready" status
// with a last error is memory that goes on (the embedding service was down,
// busy or slow) and tries again with the next message; "failed" stops memory
// until the index is rebuilt.
import { friendlyErrorText } from '../../errors/friendlyError';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { SidebarSemanticMemoryStatus } from './memoryApi';

export type MemoryNoticeKind = 'paused' | 'stopped';

export interface MemoryNotice {
  kind: MemoryNoticeKind;
  /** The whole line: what happened, why and what brings it back. */
  text: string;
}

// "<label> API error <status>[ <reason phrase>]: <body>", as the core writes an embedding failure.
const API_ERROR = /\bAPI error (network_error|\d{3})(?: [^:]*)?: ([\s\S]*)$/;
const NO_ANSWER = /\bno response within (\d+) seconds\b/i;

type Reason = { key: string; values?: Record<string, string | number>; rebuildOnly?: boolean };

function reasonOf(error: string): Reason {
  const failure = API_ERROR.exec(error);
  if (failure) {
    const status = error.slice(failure.index).replace(/^API error /, '').split(':')[0].trim();
    if (failure[1] === 'network_error') {
      const silent = NO_ANSWER.exec(failure[2]);
      return silent ? { key: 'noAnswer', values: { seconds: silent[1] } } : { key: 'unreachable' };
    }
    const code = Number(failure[1]);
    if (code === 429) return { key: 'rateLimited', values: { status } };
    if (code === 408 || code >= 500) return { key: 'busy', values: { status } };
    if (code === 404) return { key: 'noModel', values: { status } };
    if (code === 401 || code === 403) return { key: 'key', values: { status } };
    return { key: 'refused', values: { status } };
  }
  if (/did not complete/i.test(error)) return { key: 'unfinished', rebuildOnly: true };
  if (/rebuild semantic memory/i.test(error)) return { key: 'changed', rebuildOnly: true };
  return { key: 'other' };
}

/**
 * The drawer's "Issue:" text: an embedding service's failure named as the
 * notice names it (a server that is down is no network fault), any other
 * failure as the page words failures.
 */
export function memoryIssueText(error: string, lang: UiLanguage): string {
  const failure = API_ERROR.exec(error);
  if (!failure) return friendlyErrorText(error, lang);
  const reason = memoryFailureReason(error, lang);
  const words = failure[1] === 'network_error' ? '' : serverWords(failure[2]);
  return `${reason.charAt(0).toUpperCase()}${reason.slice(1)}${words ? `: ${words}` : ''}`;
}

const WORDS_LIMIT = 300;

// What the server said: the message of an OpenAI-style error body, else its text.
function serverWords(body: string): string {
  let words = body.trim();
  try {
    const parsed = JSON.parse(words) as { error?: { message?: unknown } | string; message?: unknown };
    const message = typeof parsed.error === 'object' ? parsed.error?.message : parsed.error ?? parsed.message;
    if (typeof message === 'string' && message.trim()) words = message.trim();
  } catch {
    // not JSON: the text as it came
  }
  return words.length > WORDS_LIMIT ? `${words.slice(0, WORDS_LIMIT)}…` : words;
}

/** The reason of a memory failure as the notice names it. */
export function memoryFailureReason(error: string, lang: UiLanguage): string {
  const reason = reasonOf(error);
  return t(`memory.reason.${reason.key}`, lang, reason.values);
}

/** The notice of a status that needs one: memory on with a last error, or stopped. */
export function memoryNotice(status: SidebarSemanticMemoryStatus | null | undefined, lang: UiLanguage): MemoryNotice | null {
  if (!status?.enabled) return null;
  const error = status.last_error?.trim() ?? '';
  if (status.setup_state === 'ready' && error) {
    return { kind: 'paused', text: t('memory.summary.paused', lang, { reason: memoryFailureReason(error, lang) }) };
  }
  if (status.setup_state !== 'failed') return null;
  const reason = reasonOf(error);
  const text = t('memory.summary.stopped', lang, {
    reason: error ? t(`memory.reason.${reason.key}`, lang, reason.values) : t('memory.reason.other', lang),
    remedy: t(reason.rebuildOnly ? 'memory.remedy.rebuild' : 'memory.remedy.mendThenRebuild', lang),
  });
  return { kind: 'stopped', text };
}
