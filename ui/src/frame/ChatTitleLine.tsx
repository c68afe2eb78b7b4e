// The chat column's caption: the open conversation's title.
import { isPlaceholderTitle } from "../chat/store/titles";
import { t } from "../i18n/catalogue";
import type { UiLanguage } from "./language";
import { useChatTitleBar } from "./providers";

/** An empty or placeholder title reads "New Task" in the interface language. */
export function chatTitleText(title: string, lang: UiLanguage): string {
  const trimmed = title.trim();
  return trimmed === "" || isPlaceholderTitle(trimmed) ? t("frame.newTask", lang) : trimmed;
}

export function ChatTitleLine({ uiLanguage }: { uiLanguage: UiLanguage }) {
  const { title } = useChatTitleBar();
  const text = chatTitleText(title, uiLanguage);
  return (
    <div className="chat-title-line" role="heading" aria-level={1} title={text}>
      {text}
    </div>
  );
}
