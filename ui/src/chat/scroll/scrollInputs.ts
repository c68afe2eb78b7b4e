import type { ChatMessageRecord } from '../progress/types';
import type { PublishedChatState } from '../runtime/publishedState';
import type { ScrollInputs } from './scrollController';

type ChatView = Pick<
  PublishedChatState,
  | 'messages'
  | 'progress'
  | 'progressHistory'
  | 'pendingAsk'
  | 'pendingApproval'
  | 'error'
  | 'sessionId'
  | 'isSessionLoading'
  | 'isLoading'
>;

// An answer that has not begun: the placeholder a send appends right after the user's message.
function isUnansweredPlaceholder(message: ChatMessageRecord): boolean {
  return message.role === 'assistant' && !!message.requestId && !message.completionStatus && message.content === '';
}

// The newest message as the scroll controller sees it: while the answer to a message just
// sent has not begun, that message counts as the last one, so a send reads as the user's.
export function lastShownMessage(messages: readonly ChatMessageRecord[]): ChatMessageRecord | null {
  const last = messages[messages.length - 1];
  if (!last) return null;
  if (isUnansweredPlaceholder(last) && messages.length > 1) return messages[messages.length - 2];
  return last;
}

export function scrollInputsOf(state: ChatView): ScrollInputs {
  const last = lastShownMessage(state.messages);
  return {
    hasConversationContent:
      state.messages.length > 0 ||
      state.progressHistory.length > 0 ||
      state.progress !== null ||
      state.pendingAsk !== null ||
      state.pendingApproval !== null ||
      state.error !== null ||
      state.isLoading,
    sessionId: state.sessionId,
    lastMessageId: last?.id ?? null,
    lastMessageRole: last?.role ?? null,
    isSessionLoading: state.isSessionLoading,
    isLoading: state.isLoading,
    messagesLength: state.messages.length,
    progressHistoryLength: state.progressHistory.length,
  };
}
