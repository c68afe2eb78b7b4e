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
 * Files from the file field or an HTML drop: those that came with an absolute path, and those
 * without one (every file in a browser), which the page sends to the core as bytes.
 */
export function filesWithPaths(files: ArrayLike<File>): { picked: PickedFile[]; missing: File[] } {
  const picked: PickedFile[] = [];
  const missing: File[] = [];
  for (const file of Array.from(files)) {
    const path = pathOfFile(file);
    if (path) picked.push({ path, name: file.name, size: file.size, mimeType: file.type || undefined });
    else missing.push(file);
  }
  return { picked, missing };
}
