// Files dragged onto the window: the shell's drag events (local files with
// their absolute paths, for the window they were dropped on) and the page's
// own HTML drags that carry files.
import type { PickedFile } from './attachments';

export const DRAG_ENTER_EVENT = 'window://drag-enter';
export const DRAG_OVER_EVENT = 'window://drag-over';
export const DRAG_LEAVE_EVENT = 'window://drag-leave';
export const DRAG_DROP_EVENT = 'window://drag-drop';

/** Whether a shell drag event is meant for this window (an event without a label is for every window). */
export function isForWindow(payload: unknown, windowLabel: string): boolean {
  const label = payload && typeof payload === 'object' ? (payload as { label?: unknown }).label : undefined;
  return typeof label !== 'string' || label === windowLabel;
}

/** The dropped files of a shell drag event: its non-blank paths. */
export function droppedPaths(payload: unknown): PickedFile[] {
  const paths = payload && typeof payload === 'object' ? (payload as { paths?: unknown }).paths : undefined;
  if (!Array.isArray(paths)) return [];
  return paths.filter((p): p is string => typeof p === 'string' && p.trim() !== '').map((path) => ({ path }));
}

/** Whether an HTML drag carries files. */
export function carriesFiles(types: ArrayLike<string> | null | undefined): boolean {
  return !!types && Array.from(types).includes('Files');
}

const pathOfFile = (file: File) => {
  const path = (file as File & { path?: unknown }).path;
  return typeof path === 'string' ? path.trim() : '';
};

/**
 * Files from the file field or an HTML drop: those the desktop web view gave an absolute path,
 * and how many came without one.
 */
export function filesWithPaths(files: ArrayLike<File>): { picked: PickedFile[]; missing: number } {
  const picked: PickedFile[] = [];
  let missing = 0;
  for (const file of Array.from(files)) {
    const path = pathOfFile(file);
    if (path) picked.push({ path, name: file.name, size: file.size, mimeType: file.type || undefined });
    else missing += 1;
  }
  return { picked, missing };
}

export const missingPathError = (count: number) =>
  `Unable to resolve absolute path for ${count} file(s). Please use desktop picker or drag from Finder/Explorer.`;
