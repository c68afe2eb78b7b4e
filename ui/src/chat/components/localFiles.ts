import { createContext, useContext } from 'react';
import type { Invoke } from '../../bridge/bridge';
import type { LocalImagePreview } from '../../generated/records';
import { invoke as pageInvoke } from '../../bridge/page';
import { pagePlace, type PagePlace } from '../../frame/shell';
import { loadPreviewCommands } from '../../preview/previewLoader';
import { resolveLocalPathRequest, type LocalPathContext } from '../../render/localPaths';
import { failureText } from '../../errors/failureText';
import { PageTextError } from '../../i18n/pageText';
import { fileOpenNotices } from './fileOpenNotices';

/** The local file commands the chat views call: open, reveal and image previews with one shared cache. */
export interface LocalFiles {
  /** Never rejects: a file that will not open says why on the page. */
  open(path: string, context: LocalPathContext): Promise<void>;
  reveal(path: string, context: LocalPathContext): Promise<void>;
  imagePreview(path: string, context: LocalPathContext): Promise<string>;
  /** The text of a file; rejects with the core's reason (missing, too large, not text). */
  readText(path: string, context: LocalPathContext): Promise<string>;
}

export interface LocalFilesPage {
  place(): PagePlace;
  /** Shows why a file did not open; an empty text takes the last one away. */
  report(text: string): void;
  /** In a browser: a preview tab, or a download where the file has none. */
  openInBrowser?(invoke: Invoke, request: ReturnType<typeof resolveLocalPathRequest>): Promise<unknown>;
}

const inBrowser: NonNullable<LocalFilesPage['openInBrowser']> = async (invoke, request) =>
  (await loadPreviewCommands()).openDocumentPreview(request, invoke, 'browser');

export function createLocalFiles(invoke: Invoke, page: LocalFilesPage): LocalFiles {
  const previews = new Map<string, Promise<string>>();
  const request = (path: string, context: LocalPathContext) => ({ ...resolveLocalPathRequest(path, context) });
  // The desktop window hands a file to its default application, and reveals one that will not open.
  async function openOnDesktop(path: string, context: LocalPathContext): Promise<void> {
    try {
      await invoke('open_file_in_default_app', request(path, context));
    } catch (openError) {
      try {
        await files.reveal(path, context);
      } catch (revealError) {
        console.error('Failed to reveal local path:', revealError);
        throw openError;
      }
    }
  }
  const files: LocalFiles = {
    async open(path, context) {
      const place = page.place();
      if (place === 'none') return;
      try {
        if (place === 'browser') await (page.openInBrowser ?? inBrowser)(invoke, request(path, context));
        else await openOnDesktop(path, context);
        page.report('');
      } catch (error) {
        console.error('Failed to open local path:', error);
        page.report(failureText(error));
      }
    },
    async reveal(path, context) {
      if (page.place() === 'none') return;
      await invoke('reveal_path_in_file_manager', request(path, context));
    },
    imagePreview(path, context) {
      const args = request(path, context);
      const key = JSON.stringify(args);
      let pending = previews.get(key);
      if (!pending) {
        pending = invoke<LocalImagePreview | null>('read_local_image_preview', args).then((answer) => {
          if (!answer?.dataUrl) throw new PageTextError('render.previewUnavailable');
          return answer.dataUrl;
        });
        // A failure is not cached, so a later view may try again.
        pending.catch(() => previews.delete(key));
        previews.set(key, pending);
      }
      return pending;
    },
    readText(path, context) {
      return invoke<string>('read_file_content', request(path, context));
    },
  };
  return files;
}

export const LocalFilesContext = createContext<LocalFiles>(
  createLocalFiles(pageInvoke, { place: pagePlace, report: fileOpenNotices.show }),
);

export function useLocalFiles(): LocalFiles {
  return useContext(LocalFilesContext);
}
