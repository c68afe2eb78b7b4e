import { isNoAnswerLine, wordedCoreLine } from '../../errors/coreLines';
import { friendlyErrorText, type FailureContext } from '../../errors/friendlyError';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import type { UiLanguage } from '../../i18n/types';
import type { ChatMessageRecord } from '../progress/types';
import { ERROR_PREFIX, failureStart } from './failedTurnContent';

// A stored turn keeps an empty answer's cause without its marker, but the cause
// still ends with the core's error reference (English, Chinese, Japanese).
const EMPTY_CAUSE_REFERENCE = /(?:\(Error reference: [^()]*\)|（错误参考号：[^（）]*）|（エラー参照番号：[^（）]*）)\s*$/u;

/**
 * The message as the list draws it: a failed or interrupted turn keeps the
 * raw failure in its stored content (later turns send it to the model), but
 * shows it after the text that streamed before it as "Error: " with its
 * user-facing text, both in the page's language. An empty answer's cause is
 * the core's own words for the user, in the reply language, and is shown as
 * it stands. A turn stopped or cancelled before any text came shows the
 * page's line for it in the page's language.
 */
export function withShownFailure(message: ChatMessageRecord, lang: UiLanguage, context: FailureContext = {}): ChatMessageRecord {
  if (message.role !== 'assistant') return message;
  if (message.completionStatus !== 'done' && isNoAnswerLine(message.content)) {
    const shown = wordedCoreLine(message.content, lang);
    return shown === message.content ? message : { ...message, content: shown };
  }
  const ended = message.completionStatus === 'error' || message.completionStatus === 'interrupted';
  if (!ended) return message;
  const start = failureStart(message.content);
  if (start === null) return message;
  const failure = message.content.slice(start + ERROR_PREFIX.length);
  const words = EMPTY_CAUSE_REFERENCE.test(failure) ? failure : friendlyErrorText(failure, lang, undefined, context);
  const shown = message.content.slice(0, start) + t('failure.prefix', lang) + words;
  return shown === message.content ? message : { ...message, content: shown };
}

/**
 * A message as the list draws it, its failure apart: the text before the failure line, and that
 * line ("Error: ...") when the message is a failed or interrupted turn that shows one.
 */
export function splitShownFailure(message: ChatMessageRecord, lang: UiLanguage, context: FailureContext = {}): { message: ChatMessageRecord; failure: string | null } {
  const shown = withShownFailure(message, lang, context);
  if (shown.role !== 'assistant' || (shown.completionStatus !== 'error' && shown.completionStatus !== 'interrupted')) return { message: shown, failure: null };
  // Found in the stored content, whose marker is English: the text before it is shown as it streamed,
  // so the shown line begins at the same place, worded in the page's language.
  const start = isNoAnswerLine(message.content) ? null : failureStart(message.content);
  if (start === null) return { message: shown, failure: null };
  return { message: { ...shown, content: shown.content.slice(0, start).trimEnd() }, failure: shown.content.slice(start) };
}
