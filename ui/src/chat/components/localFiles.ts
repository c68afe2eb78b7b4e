import { createContext, useContext } from 'react';
import type { Invoke } from '../../bridge/bridge';
import type { LocalImagePreview } from '../../generated/records';
import { invoke as pageInvoke } from '../../bridge/page';
import { isDesktopShell } from '../../frame/shell';
import { resolveLocalPathRequest, type LocalPathContext } from '../../render/localPaths';

/** The local file commands the chat views call: open, reveal and image previews with one shared cache. */
export interface LocalFiles {
  open(path: string, context: LocalPathContext): Promise<void>;
  reveal(path: string, context: LocalPathContext): Promise<void>;
  imagePreview(path: string, context: LocalPathContext): Promise<string>;
  /** The text of a file; rejects with the core's reason (missing, too large, not text). */
  readText(path: string, context: LocalPathContext): Promise<string>;
}

export function createLocalFiles(invoke: Invoke, inShell: () => boolean): LocalFiles {
  const previews = new Map<string, Promise<string>>();
  const request = (path: string, context: LocalPathContext) => ({ ...resolveLocalPathRequest(path, context) });
  const files: LocalFiles = {
    // Never rejects: a path that will not open is revealed instead, and when that fails too
    // both errors go to the console only.
    async open(path, context) {
      if (!inShell()) return;
      try {
        await invoke('open_file_in_default_app', request(path, context));
      } catch (openError) {
        try {
          await files.reveal(path, context);
        } catch (revealError) {
          console.error('Failed to open local path:', openError);
          console.error('Failed to reveal local path:', revealError);
        }
      }
    },
    async reveal(path, context) {
      if (!inShell()) return;
      await invoke('reveal_path_in_file_manager', request(path, context));
    },
    imagePreview(path, context) {
      const args = request(path, context);
      const key = JSON.stringify(args);
      let pending = previews.get(key);
      if (!pending) {
        pending = invoke<LocalImagePreview | null>('read_local_image_preview', args).then((answer) => {
          if (!answer?.dataUrl) throw new Error('Preview unavailable');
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

export const LocalFilesContext = createContext<LocalFiles>(createLocalFiles(pageInvoke, isDesktopShell));

export function useLocalFiles(): LocalFiles {
  return useContext(LocalFilesContext);
}
