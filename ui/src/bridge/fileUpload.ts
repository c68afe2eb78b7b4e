// A file the page holds (from the file field or a drop in a browser, which
// gives no path) sent to the core as bytes: announced, sent in chunks well
// inside a bridge frame, then finished, which gives the path the core saved it
// under. The core checks the name, type and size; any failure cancels the
// upload, so nothing half-written is left.
import type { Invoke } from './bridge';
import { bytesToBase64 } from '../text/base64';
import type { PickedChatFile } from '../generated/records';

export type UploadPurpose = 'attachment' | 'skill_package';

/** Raw bytes per chunk; the core takes up to 8 MiB. */
export const UPLOAD_CHUNK_BYTES = 2 * 1024 * 1024;

/** The part of a File an upload reads. */
export interface UploadSource {
  name: string;
  size: number;
  slice(start: number, end: number): { arrayBuffer(): Promise<ArrayBuffer> };
}

/** The words of a core error "UPLOAD_TOO_LARGE: 'a.pdf' is ...": the text after its code. */
export function uploadErrorText(failure: unknown): string {
  const text = failure instanceof Error ? failure.message : String(failure);
  return text.replace(/^UPLOAD_[A-Z_]+:\s*/u, '');
}

export async function uploadFile(
  invoke: Invoke,
  file: UploadSource,
  purpose: UploadPurpose,
  sessionId?: string | null,
): Promise<PickedChatFile> {
  const uploadId = await invoke<string>('begin_file_upload', {
    purpose, name: file.name, size: file.size, ...(sessionId ? { sessionId } : {}),
  });
  try {
    for (let offset = 0; offset < file.size; offset += UPLOAD_CHUNK_BYTES) {
      const bytes = new Uint8Array(await file.slice(offset, Math.min(file.size, offset + UPLOAD_CHUNK_BYTES)).arrayBuffer());
      await invoke<number>('append_file_upload', { uploadId, offset, dataBase64: bytesToBase64(bytes) });
    }
    return await invoke<PickedChatFile>('finish_file_upload', { uploadId });
  } catch (failure) {
    // The core has already ended an upload its own check refused; this covers a read that failed here.
    await invoke('cancel_file_upload', { uploadId }).catch(() => {});
    throw failure;
  }
}
