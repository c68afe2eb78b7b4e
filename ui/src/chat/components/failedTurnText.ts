import { friendlyErrorText } from '../../errors/friendlyError';
import type { UiLanguage } from '../../i18n/types';
import type { ChatMessageRecord } from '../progress/types';

const ERROR_PREFIX = 'Error: ';

/**
 * The message as the list draws it: a failed turn keeps the provider's raw
 * failure in its stored content (later turns send it to the model), but
 * shows "Error: " with the user-facing text of that failure.
 */
export function withShownFailure(message: ChatMessageRecord, lang: UiLanguage): ChatMessageRecord {
  if (message.role !== 'assistant' || message.completionStatus !== 'error') return message;
  if (!message.content.startsWith(ERROR_PREFIX)) return message;
  const shown = ERROR_PREFIX + friendlyErrorText(message.content.slice(ERROR_PREFIX.length), lang);
  return shown === message.content ? message : { ...message, content: shown };
}
