import { useEffect, useState } from 'react';
import { resolveLocalPathRequest, type LocalPathContext } from '../../render/localPaths';
import type { MarkdownImageSource } from '../../render/markdownImage';
import { useLocalFiles } from './localFiles';

export type ImagePreview = { state: 'loading' } | { state: 'ready'; src: string } | { state: 'failed'; error: string };

/** Where an image comes from: a local path, an address shown as it is, or nothing usable (a failure). */
export type ImagePreviewSource = MarkdownImageSource | null;

function initialPreview(source: ImagePreviewSource): ImagePreview {
  if (source?.kind === 'direct') return { state: 'ready', src: source.url };
  if (source?.kind === 'local') return { state: 'loading' };
  return { state: 'failed', error: '' };
}

/** A direct address as it is; a local image as a data URL from the shared preview cache. */
export function useImagePreview(source: ImagePreviewSource, context: LocalPathContext): ImagePreview {
  const files = useLocalFiles();
  const [preview, setPreview] = useState<ImagePreview>(() => initialPreview(source));
  const localPath = source?.kind === 'local' ? source.path : null;
  // The request record is what the cache keys by; a new context object with the same folders loads nothing.
  const key = localPath === null ? null : JSON.stringify(resolveLocalPathRequest(localPath, context));
  const directUrl = source?.kind === 'direct' ? source.url : null;
  useEffect(() => {
    if (localPath === null) {
      setPreview(directUrl === null ? { state: 'failed', error: '' } : { state: 'ready', src: directUrl });
      return;
    }
    let live = true;
    setPreview({ state: 'loading' });
    files.imagePreview(localPath, context).then(
      (src) => live && setPreview({ state: 'ready', src }),
      (error: unknown) => live && setPreview({ state: 'failed', error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for path and context
  }, [files, key, directUrl]);
  return preview;
}
