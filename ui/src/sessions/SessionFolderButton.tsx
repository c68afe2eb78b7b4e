import type { UiLanguage } from '../frame/language';
import { FolderIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';

const USER_FOLDER = /^(?:\/Users\/[^/]+|[cC]:[\\/][uU][sS][eE][rR][sS][\\/][^\\/]+)(?=$|[\\/])/u;

export function folderButtonTitle(path: string | null, lang: UiLanguage): string {
  const trimmed = (path ?? '').trim();
  if (!trimmed) return t('sessions.openFolder', lang);
  return t('sessions.openFolderAt', lang, { path: trimmed.replace(USER_FOLDER, '~') });
}

export interface SessionFolderButtonProps {
  lang: UiLanguage;
  sessionId: string | null;
  /** The session's folder as `get_session_workspace_path` answered it. */
  path: string | null;
  /** Opens the folder (`open_workspace_folder`). */
  onOpen: (sessionId: string) => Promise<unknown>;
}

// Opens the current session's folder with the system's file manager.
export function SessionFolderButton({ lang, sessionId, path, onOpen }: SessionFolderButtonProps) {
  const title = folderButtonTitle(path, lang);
  return (
    <button
      type="button"
      disabled={!sessionId}
      title={title}
      aria-label={title}
      onClick={() => sessionId && onOpen(sessionId).catch((error) => console.error('Failed to open session folder:', error))}
    >
      <FolderIcon />
    </button>
  );
}
