import { useSyncExternalStore } from 'react';
import { wordedCoreLine } from '../../errors/coreLines';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import { fileOpenNotices, type NoticeFeed } from './fileOpenNotices';

/** Why a file of the page did not open, over the page until closed. */
export function FileOpenNotice({ uiLanguage, feed = fileOpenNotices }: { uiLanguage: UiLanguage; feed?: NoticeFeed }) {
  const text = useSyncExternalStore(feed.subscribe, feed.current);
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
