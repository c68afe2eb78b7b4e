// The working folders mounted into the session, as the composer adds and removes them.
import type { SessionFolderMountView } from '../chat/store/records';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { wordedFailureMessage } from './failureMessage';

/** The chip's tooltip: label, root path and, for a missing folder, why. */
export function folderMountTooltip(mount: SessionFolderMountView): string {
  return [mount.label, mount.rootPath, mount.missingReason ?? ''].map((s) => s.trim()).filter(Boolean).join('\n');
}

export interface AddFolderInput {
  /** A question or approval is pending, or the session loads. */
  blocked: boolean;
  sessionId: string | null;
  /** The folder picker of the desktop shell; absent elsewhere. */
  addFolderMounts?: () => Promise<unknown>;
}

/** Adds folders through the picker: null when nothing happened, '' when added, else the inline error. */
export async function addFolders(input: AddFolderInput, lang: UiLanguage): Promise<string | null> {
  if (input.blocked) return null;
  if (!input.sessionId) return t('composer.folder.sessionInitializing', lang);
  if (!input.addFolderMounts) return t('composer.folder.desktopOnly', lang);
  try {
    await input.addFolderMounts();
    return '';
  } catch (error) {
    return wordedFailureMessage(error, t('composer.folder.addFailed', lang), lang);
  }
}

/** Keeps every mount but `mountId`: '' when done, else the inline error. */
export async function removeFolderMount(
  mounts: SessionFolderMountView[],
  mountId: string,
  replaceFolderMountIds: (ids: string[]) => Promise<unknown>,
  lang: UiLanguage,
): Promise<string> {
  try {
    await replaceFolderMountIds(mounts.filter((m) => m.mountId !== mountId).map((m) => m.mountId));
    return '';
  } catch (error) {
    return wordedFailureMessage(error, t('composer.folder.updateFailed', lang), lang);
  }
}
