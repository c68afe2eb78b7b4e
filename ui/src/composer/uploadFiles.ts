// Files without a path (the file field or a drop in a browser, which gives
// none) sent to the core one by one and attached under the paths it saved
// them at. A file the core refuses is left out with its reason; the others
// are still attached.
import { uploadErrorText } from '../bridge/fileUpload';
import { wordedCoreLine } from '../errors/coreLines';
import '../i18n/entries/coreLines';
import type { UiLanguage } from '../i18n/types';
import type { PickedFile } from './attachments';

export interface UploadContext {
  sessionId: string;
  upload: (file: File, sessionId: string) => Promise<PickedFile>;
  /** The name being sent, or null when done. */
  setUploading: (name: string | null) => void;
  setError: (text: string) => void;
  attach: (files: PickedFile[]) => void;
  stillSession: (sessionId: string | null) => boolean;
  /** The language the refusals are told in. */
  lang: UiLanguage;
}

export async function uploadAndAttach(files: File[], ctx: UploadContext): Promise<void> {
  const uploaded: PickedFile[] = [];
  const refused: string[] = [];
  ctx.setError('');
  try {
    for (const file of files) {
      ctx.setUploading(file.name);
      try {
        const saved = await ctx.upload(file, ctx.sessionId);
        uploaded.push({ ...saved, ...(file.type ? { mimeType: file.type } : {}) });
      } catch (failure) {
        console.warn('Failed to upload file:', failure);
        refused.push(wordedCoreLine(uploadErrorText(failure), ctx.lang));
      }
    }
  } finally {
    ctx.setUploading(null);
  }
  if (!ctx.stillSession(ctx.sessionId)) return;
  if (uploaded.length > 0) ctx.attach(uploaded);
  if (refused.length > 0) ctx.setError(refused.join(' '));
}
