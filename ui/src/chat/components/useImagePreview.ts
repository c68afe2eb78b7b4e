import { useEffect, useState } from 'react';
import { failureTextIn } from '../../i18n/pageText';
import type { UiLanguage } from '../../i18n/types';
import { resolveLocalPathRequest, type LocalPathContext } from '../../render/localPaths';
import type { MarkdownImageSource } from '../../render/markdownImage';
import { useLocalFiles } from './localFiles';

export type ImagePreview = { state: 'loading' } | { state: 'ready'; src: string } | { state: 'failed'; error: string };
// A failure is kept as it came and worded in the page's language where shown.
type Loaded = { state: 'loading' } | { state: 'ready'; src: string } | { state: 'failed'; failure: unknown };

/** Where an image comes from: a local path, an address shown as it is, or nothing usable (a failure). */
export type ImagePreviewSource = MarkdownImageSource | null;

function initialPreview(source: ImagePreviewSource): Loaded {
  if (source?.kind === 'direct') return { state: 'ready', src: source.url };
  if (source?.kind === 'local') return { state: 'loading' };
  return { state: 'failed', failure: '' };
}

/** A direct address as it is; a local image as a data URL from the shared preview cache; a failure's text in `lang`. */
export function useImagePreview(source: ImagePreviewSource, context: LocalPathContext, lang: UiLanguage): ImagePreview {
  const files = useLocalFiles();
  const [preview, setPreview] = useState<Loaded>(() => initialPreview(source));
  const localPath = source?.kind === 'local' ? source.path : null;
  // The request record is what the cache keys by; a new context object with the same folders loads nothing.
  const key = localPath === null ? null : JSON.stringify(resolveLocalPathRequest(localPath, context));
  const directUrl = source?.kind === 'direct' ? source.url : null;
  useEffect(() => {
    if (localPath === null) {
      setPreview(directUrl === null ? { state: 'failed', failure: '' } : { state: 'ready', src: directUrl });
      return;
    }
    let live = true;
    setPreview({ state: 'loading' });
    files.imagePreview(localPath, context).then(
      (src) => live && setPreview({ state: 'ready', src }),
      (failure: unknown) => live && setPreview({ state: 'failed', failure }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for path and context
  }, [files, key, directUrl]);
  return preview.state === 'failed' ? { state: 'failed', error: failureTextIn(preview.failure, lang) } : preview;
}
