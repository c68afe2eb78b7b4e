// Images pasted into the composer: read from the clipboard, encoded and saved into the session by the core.
import type { Unread } from '../bridge/bridge';
import type { SavedPastedImage } from '../generated/records';
import { PageTextError } from '../i18n/pageText';
import type { PickedFile } from './attachments';

export const MAX_PASTED_IMAGES = 8;

export interface PastedImagePayload {
  name?: string;
  mimeType: string;
  dataBase64: string;
}

type ClipboardLike = {
  items?: ArrayLike<{ kind: string; type: string; getAsFile(): File | null }> | null;
  types?: ArrayLike<string> | null;
};

export interface ClipboardImages {
  /** The image files in clipboard order; null where the clipboard gave no file. */
  files: (File | null)[];
  /** The clipboard also holds text, which pastes as usual. */
  hasText: boolean;
}

/** The clipboard's image files; only items that are files of an "image/" type count. */
export function clipboardImages(data: ClipboardLike | null | undefined): ClipboardImages {
  const items = Array.from(data?.items ?? []);
  const files = items.filter((item) => item.kind === 'file' && item.type.startsWith('image/')).map((item) => item.getAsFile());
  const types = Array.from(data?.types ?? []);
  return { files, hasText: types.includes('text/plain') || types.includes('text/html') };
}

export function fileAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

/** Encodes each image as base64; one that cannot be read or encoded fails the whole paste with its name. */
export async function encodePastedImages(
  files: (File | null)[],
  readAsDataUrl: (file: File) => Promise<string> = fileAsDataUrl,
): Promise<PastedImagePayload[]> {
  const images: PastedImagePayload[] = [];
  for (const file of files) {
    if (!file) continue;
    let url: string;
    try {
      url = await readAsDataUrl(file);
    } catch {
      throw file.name ? new PageTextError('composer.paste.unreadable', { name: file.name }) : new PageTextError('composer.paste.unreadableUnnamed');
    }
    const comma = url.indexOf(',');
    const dataBase64 = comma >= 0 ? url.slice(comma + 1) : '';
    if (!dataBase64) {
      throw file.name ? new PageTextError('composer.paste.unencodable', { name: file.name }) : new PageTextError('composer.paste.unencodableUnnamed');
    }
    images.push({ ...(file.name ? { name: file.name } : {}), mimeType: file.type || 'image/png', dataBase64 });
  }
  if (images.length === 0) throw new PageTextError('composer.paste.noImage');
  return images;
}

/** The files `save_pasted_images` answered, as attachments to add. */
export function savedPastedFiles(answer: unknown): PickedFile[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((raw: unknown) => {
    if (!raw || typeof raw !== 'object') return [];
    const { name, path, size, mimeType }: Unread<SavedPastedImage> = raw;
    if (typeof path !== 'string' || !path.trim()) return [];
    return [{
      path,
      ...(typeof name === 'string' ? { name } : {}),
      ...(typeof size === 'number' ? { size } : {}),
      ...(typeof mimeType === 'string' && mimeType ? { mimeType } : {}),
    }];
  });
}
