import type { ClipboardEvent } from 'react';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import type { PickedFile } from './attachments';
import { wordedFailureMessage } from './failureMessage';
import { MAX_PASTED_IMAGES, clipboardImages, encodePastedImages, savedPastedFiles, type PastedImagePayload } from './pasteImages';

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
  /** The language the notices are told in. */
  lang: UiLanguage;
}

/** The field's paste handler: images on the clipboard are saved into the session and attached. */
export function pasteImagesHandler(ctx: PasteContext) {
  const { pending, addingBlocked, setError, setIsPastingImages, attach, stillSession, lang } = ctx;
  return (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (pending) return;
    const clip = clipboardImages(event.clipboardData);
    if (clip.files.length === 0) return;
    // Text on the clipboard with the images pastes as usual.
    if (!clip.hasText) event.preventDefault();
    if (addingBlocked) return;
    const sessionId = ctx.sessionId;
    if (!ctx.savePastedImages) return setError(t('composer.paste.unsupported', lang));
    if (!sessionId) return setError(t('composer.paste.sessionInitializing', lang));
    const save = ctx.savePastedImages;
    setIsPastingImages(true);
    setError('');
    void (async () => {
      try {
        const images = await encodePastedImages(clip.files.slice(0, MAX_PASTED_IMAGES));
        const saved = savedPastedFiles(await save(sessionId, images));
        if (!stillSession(sessionId)) return;
        attach(saved, 'paste');
        if (clip.files.length > MAX_PASTED_IMAGES) setError(t('composer.paste.limit', lang, { limit: MAX_PASTED_IMAGES }));
      } catch (failure) {
        setError(await wordedFailureMessage(failure, t('composer.paste.failed', lang), lang));
      } finally {
        setIsPastingImages(false);
      }
    })();
  };
}
