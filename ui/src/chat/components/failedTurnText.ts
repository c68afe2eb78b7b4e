import { coreAnswerText, isNoAnswerLine, wordedCoreLine } from '../../errors/coreLines';
import { friendlyErrorText, type FailureContext } from '../../errors/friendlyError';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import type { UiLanguage } from '../../i18n/types';
import type { ChatMessageRecord } from '../progress/types';
import { ERROR_PREFIX, failureStart } from './failedTurnContent';

// A stored turn keeps an empty answer's cause without its marker, but the cause
// still ends with the core's error reference (English, Chinese, Japanese).
const EMPTY_CAUSE_REFERENCE = /(?:\(Error reference: [^()]*\)|（错误参考号：[^（）]*）|（エラー参照番号：[^（）]*）)\s*$/u;

type ShownParts = {
  message: ChatMessageRecord;
  failure: string | null;
  /** The page's line for a turn stopped or cancelled before any text came, drawn where the failure line is. */
  ended?: string;
};

/**
 * The message as the list draws it: a failed or interrupted turn keeps the
 * raw failure in its stored content (later turns send it to the model), but
 * shows it after the text that streamed before it as "Error: " with its
 * user-facing text, both in the page's language. An empty answer's cause is
 * the core's own words for the user, in the reply language, and is shown as
 * it stands. A turn stopped or cancelled before any text came shows the
 * page's line for it in the page's language in place of its text, and so
 * does the answer the core wrote for a declined approval. The failure line
 * comes apart from the text before it.
 */
function shownParts(message: ChatMessageRecord, lang: UiLanguage, context: FailureContext): ShownParts {
  if (message.role !== 'assistant') return { message, failure: null };
  const answered = coreAnswerText(message.content, lang);
  if (answered !== null) return { message: answered === message.content ? message : { ...message, content: answered }, failure: null };
  if (message.completionStatus !== 'done' && isNoAnswerLine(message.content)) {
    return { message: { ...message, content: '' }, failure: null, ended: wordedCoreLine(message.content, lang) };
  }
  const ended = message.completionStatus === 'error' || message.completionStatus === 'interrupted';
  // Found in the stored content, whose marker is English: the text before it is shown as it streamed.
  const start = ended ? failureStart(message.content) : null;
  if (start === null) return { message, failure: null };
  const failure = message.content.slice(start + ERROR_PREFIX.length);
  const words = EMPTY_CAUSE_REFERENCE.test(failure) ? failure : friendlyErrorText(failure, lang, undefined, context);
  return { message: { ...message, content: message.content.slice(0, start) }, failure: t('failure.prefix', lang) + words };
}

/** The message as the list draws it, its failure line after its text. */
export function withShownFailure(message: ChatMessageRecord, lang: UiLanguage, context: FailureContext = {}): ChatMessageRecord {
  const parts = shownParts(message, lang, context);
  if (parts.ended !== undefined) return parts.ended === message.content ? message : { ...message, content: parts.ended };
  if (parts.failure === null) return parts.message;
  const shown = parts.message.content + parts.failure;
  return shown === message.content ? message : { ...message, content: shown };
}

/**
 * A message as the list draws it, its end apart: the text before the failure line, and that line
 * ("Error: ...") when the message is a failed or interrupted turn that shows one; or no text and
 * the page's line for a turn that ended before any text came. Both are drawn under the answer,
 * where a screen reader is told of them (TurnEnd).
 */
export function splitShownFailure(message: ChatMessageRecord, lang: UiLanguage, context: FailureContext = {}): ShownParts {
  const parts = shownParts(message, lang, context);
  return parts.failure === null ? parts : { message: { ...parts.message, content: parts.message.content.trimEnd() }, failure: parts.failure };
}
