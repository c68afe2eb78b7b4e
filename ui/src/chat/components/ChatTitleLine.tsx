// The line above the conversation naming it: the current session's title, or
// "New Task" while it has none of its own.
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import { shownTitle } from '../../sessions/listModel';
import { useChatTitleBar } from '../react/chatContext';

export function ChatTitleLine({ uiLanguage }: { uiLanguage: UiLanguage }) {
  const title = useChatTitleBar().title.trim();
  return <h1 className="chat-title-line">{title ? shownTitle(title, uiLanguage) : t('sessions.newTask', uiLanguage)}</h1>;
}
