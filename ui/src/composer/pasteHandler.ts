import type { ClipboardEvent } from 'react';
import type { PickedFile } from './attachments';
import { failureMessage } from './failureMessage';
import {
  MAX_PASTED_IMAGES, PASTE_FAILED, PASTE_SESSION_INITIALIZING, PASTE_UNSUPPORTED,
  clipboardImages, encodePastedImages, pasteLimitNote, savedPastedFiles, type PastedImagePayload,
} from './pasteImages';

export interface PasteContext {
  pending: boolean;
  addingBlocked: boolean;
  sessionId: string | null;
  savePastedImages?: (sessionId: string, images: PastedImagePayload[]) => Promise<unknown>;
  setError: (text: string) => void;
  setIsPastingImages: (pasting: boolean) => void;
  attach: (files: PickedFile[], source: 'paste') => void;
  /** Whether the given session is still the shown one. */
  stillSession: (sessionId: string | null) => boolean;
}

/** The field's paste handler: images on the clipboard are saved into the session and attached. */
export function pasteImagesHandler(ctx: PasteContext) {
  const { pending, addingBlocked, setError, setIsPastingImages, attach, stillSession } = ctx;
  return (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (pending) return;
    const clip = clipboardImages(event.clipboardData);
    if (clip.files.length === 0) return;
    // Text on the clipboard with the images pastes as usual.
    if (!clip.hasText) event.preventDefault();
    if (addingBlocked) return;
    const sessionId = ctx.sessionId;
    if (!ctx.savePastedImages) return setError(PASTE_UNSUPPORTED);
    if (!sessionId) return setError(PASTE_SESSION_INITIALIZING);
    const save = ctx.savePastedImages;
    setIsPastingImages(true);
    setError('');
    void (async () => {
      try {
        const images = await encodePastedImages(clip.files.slice(0, MAX_PASTED_IMAGES));
        const saved = savedPastedFiles(await save(sessionId, images));
        if (!stillSession(sessionId)) return;
        attach(saved, 'paste');
        if (clip.files.length > MAX_PASTED_IMAGES) setError(pasteLimitNote(MAX_PASTED_IMAGES));
      } catch (failure) {
        setError(failureMessage(failure, PASTE_FAILED));
      } finally {
        setIsPastingImages(false);
      }
    })();
  };
}
