// A folder the page offers to show lies on the core's machine. The desktop
// window asks the core's file manager; a page in a browser cannot show it, so
// it says why and asks the core nothing.
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { pagePlace, type PagePlace } from './shell';

/** Why the folder does not open where the page runs, or null where the core may show it. */
export function folderInBrowserText(folder: string, lang: UiLanguage, place: PagePlace = pagePlace()): string | null {
  if (place !== 'browser') return null;
  const name = folder.split(/[\\/]/).filter(Boolean).pop() ?? folder;
  return t('frame.folderInBrowser', lang, { name });
}

/** The folder that holds a file (what "reveal" shows). */
export function containingFolder(file: string): string {
  return file.replace(/[\\/]+$/, '').replace(/[\\/][^\\/]*$/, '');
}
