import { useEffect, useState } from 'react';
import type { UiLanguage } from '../frame/language';
import { useChatSystem } from '../chat/react/chatContext';
import { FolderIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';

const USER_FOLDER = /^(?:\/Users\/[^/]+|[cC]:[\\/][uU][sS][eE][rR][sS][\\/][^\\/]+)(?=$|[\\/])/u;

export function folderButtonTitle(path: string | null, lang: UiLanguage): string {
  const trimmed = (path ?? '').trim();
  if (!trimmed) return t('sessions.openFolder', lang);
  return t('sessions.openFolderAt', lang, { path: trimmed.replace(USER_FOLDER, '~') });
}

// Opens the current session's folder with the system's file manager.
export function SessionFolderButton({ lang, sessionId }: { lang: UiLanguage; sessionId: string | null }) {
  const { bridge } = useChatSystem();
  const [path, setPath] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setPath(null);
    if (sessionId) {
      bridge
        .invoke<unknown>('get_session_workspace_path', { sessionId })
        .then((answer) => live && setPath(typeof answer === 'string' ? answer : null))
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
  }, [bridge, sessionId]);

  return (
    <button
      type="button"
      disabled={!sessionId}
      title={folderButtonTitle(path, lang)}
      aria-label={folderButtonTitle(path, lang)}
      onClick={() =>
        sessionId &&
        bridge
          .invoke('open_workspace_folder', { sessionId })
          .catch((error) => console.error('Failed to open session folder:', error))
      }
    >
      <FolderIcon />
    </button>
  );
}
