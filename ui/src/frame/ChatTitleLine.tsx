// The line above the conversation naming the current chat.
import { useChatTitleBar } from '../chat/react/chatContext';
import { DEFAULT_TITLE } from '../chat/store/titles';
import type { UiLanguage } from '../i18n/types';
import { shownTitle } from '../sessions/listModel';

export function ChatTitleLine({ uiLanguage }: { uiLanguage: UiLanguage }) {
  const { title } = useChatTitleBar();
  return (
    <div className="chat-title-line" role="heading" aria-level={1}>
      {shownTitle(title.trim() || DEFAULT_TITLE, uiLanguage)}
    </div>
  );
}
