import { useSyncExternalStore } from 'react';
import { useCoreLineTexts, wordedCoreLine } from '../../errors/coreLines';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import { fileOpenNotices, type NoticeFeed } from './fileOpenNotices';

/** Why a file of the page did not open, over the page until closed; the core's line for it in the page's language. */
export function FileOpenNotice({ uiLanguage, feed = fileOpenNotices }: { uiLanguage: UiLanguage; feed?: NoticeFeed }) {
  const text = useSyncExternalStore(feed.subscribe, feed.current);
  useCoreLineTexts(Boolean(text));
  if (!text) return null;
  return (
    <div className="file-open-notice" role="alert">
      <div>
        <strong>{t('chat.file.openFailed', uiLanguage)}</strong> {wordedCoreLine(text, uiLanguage)}
      </div>
      <button type="button" onClick={() => feed.show('')}>{t('chat.file.openFailedClose', uiLanguage)}</button>
    </div>
  );
}
