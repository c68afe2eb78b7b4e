import { memo, useMemo, useState } from 'react';
import { ImageIcon, WarningIcon } from '../../frame/icons';
import { openExternalUrl } from '../../frame/shell';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { LocalPathContext } from '../../render/localPaths';
import { planMarkdownImage } from '../../render/markdownImage';
import { useLocalFiles } from './localFiles';
import { useImagePreview } from './useImagePreview';

export type ImageDisplayMode = 'inline' | 'thumbnail';

export interface MarkdownImageProps {
  src?: string;
  alt?: string;
  title?: string;
  mode: ImageDisplayMode;
  uiLanguage: UiLanguage;
  context: LocalPathContext;
}

/** An image of an answer, inline at natural size or as a thumbnail that opens the original. */
export const MarkdownImage = memo(function MarkdownImage({ src, alt, title, mode, uiLanguage, context }: MarkdownImageProps) {
  const files = useLocalFiles();
  const plan = useMemo(() => planMarkdownImage(src, alt, title, context.imageAssetMap), [src, alt, title, context.imageAssetMap]);
  const preview = useImagePreview(plan?.source ?? null, context, uiLanguage);
  const [brokenSrc, setBrokenSrc] = useState<string | null>(null);
  if (!plan) return null;

  const { source } = plan;
  const name = plan.name || t('render.imageFallbackName', uiLanguage);
  const thumbnail = mode === 'thumbnail';
  const open = () => {
    const opened =
      source.kind === 'local' ? files.open(source.path, context) : source.kind === 'direct' ? openExternalUrl(source.url) : Promise.resolve();
    opened.catch((error: unknown) => console.error('Failed to open image:', error));
  };

  if (preview.state === 'loading') {
    return (
      <span className={`md-image-loading${thumbnail ? ' md-image-thumb' : ''}`}>
        <span className="spinner" role="progressbar" aria-label={t('render.loading', uiLanguage)} />
        <span>{thumbnail ? t('render.loading', uiLanguage) : name}</span>
      </span>
    );
  }
  if (preview.state === 'failed' || preview.src === brokenSrc) {
    const error = preview.state === 'failed' ? preview.error : '';
    const target = source.kind === 'local' ? source.path : source.kind === 'direct' ? source.url : plan.raw;
    return (
      <span className={`md-image-failed${thumbnail ? ' md-image-thumb' : ''}`} title={error || target}>
        {error ? <WarningIcon /> : <ImageIcon />}
        <span className="md-image-name">{name}</span>
        {thumbnail && source.kind !== 'unknown' && (
          <button type="button" className="link-button" onClick={open}>
            {t('render.open', uiLanguage)}
          </button>
        )}
      </span>
    );
  }
  const picture = <img src={preview.src} alt={name} title={thumbnail ? undefined : title} onError={() => setBrokenSrc(preview.src)} />;
  if (!thumbnail) return <span className="md-image-inline">{picture}</span>;
  return (
    <span className="md-image-thumbnail">
      <button type="button" className="md-image-thumb" title={t('render.openOriginalImage', uiLanguage)} onClick={open}>
        {picture}
      </button>
      <button type="button" className="link-button" onClick={open}>
        {t('render.openOriginal', uiLanguage)}
      </button>
    </span>
  );
});
