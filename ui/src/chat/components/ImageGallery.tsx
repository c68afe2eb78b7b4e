import { memo, useRef, useState } from 'react';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { ImageSource } from '../../render/imageSources';
import type { LocalPathContext } from '../../render/localPaths';
import { useModalDialog } from '../../frame/dismiss';
import { openExternalUrl } from '../../frame/shell';
import { useLocalFiles } from './localFiles';
import { useImagePreview } from './useImagePreview';

function lastSegment(path: string): string {
  return path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path;
}

interface CardProps {
  source: ImageSource;
  size: number;
  uiLanguage: UiLanguage;
  context: LocalPathContext;
  onOpen: (source: ImageSource, src: string) => void;
  onRemove?: (id: string) => void;
}

function ImageCard({ source, size, uiLanguage, context, onOpen, onRemove }: CardProps) {
  const files = useLocalFiles();
  const loaded = useImagePreview(
    source.sourceType === 'remote' ? { kind: 'direct', url: source.pathOrUrl } : { kind: 'local', path: source.pathOrUrl },
    context,
    uiLanguage,
  );
  const name = source.label || lastSegment(source.pathOrUrl);
  const openOriginal = () => {
    if (source.sourceType === 'remote') void openExternalUrl(source.pathOrUrl);
    else void files.open(source.pathOrUrl, context);
  };
  return (
    <figure className="image-card" style={{ width: size }}>
      <div className="image-card-frame" style={{ width: size, height: size }}>
        {loaded.state === 'ready' && (
          <img src={loaded.src} alt={name} onClick={() => onOpen(source, loaded.src)} />
        )}
        {loaded.state === 'loading' && <span className="image-card-note">{t('render.loading', uiLanguage)}</span>}
        {loaded.state === 'failed' && <span className="image-card-note">{t('render.previewUnavailable', uiLanguage)}</span>}
        {onRemove && (
          <button type="button" className="image-card-remove" aria-label={t('render.removeImage', uiLanguage)} onClick={() => onRemove(source.id)}>
            ×
          </button>
        )}
      </div>
      <figcaption title={name}>{name}</figcaption>
      {loaded.state === 'failed' && <div className="image-card-error">{loaded.error}</div>}
      <button type="button" className="link-button" onClick={openOriginal}>
        {t('render.openOriginal', uiLanguage)}
      </button>
    </figure>
  );
}

export interface ImageGalleryProps {
  sources: ImageSource[];
  uiLanguage: UiLanguage;
  compact?: boolean;
  context?: LocalPathContext;
  onRemove?: (id: string) => void;
}

/** A wrapping row of image cards; a click on a picture opens it large over the window. */
export const ImageGallery = memo(function ImageGallery({ sources, uiLanguage, compact, context = {}, onRemove }: ImageGalleryProps) {
  const [lightbox, setLightbox] = useState<{ name: string; src: string } | null>(null);
  const lightboxBox = useRef<HTMLDivElement | null>(null);
  useModalDialog(lightboxBox, lightbox !== null, () => setLightbox(null));
  const seen = new Set<string>();
  const shown = sources.filter((s) => {
    const key = `${s.sourceType}|${s.pathOrUrl}`;
    if (!s.pathOrUrl || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  if (shown.length === 0) return null;
  return (
    <div className="image-gallery">
      {shown.map((source) => (
        <ImageCard
          key={`${source.sourceType}|${source.pathOrUrl}`}
          source={source}
          size={compact ? 112 : 160}
          uiLanguage={uiLanguage}
          context={context}
          onRemove={onRemove}
          onOpen={(s, src) => setLightbox({ name: s.label || lastSegment(s.pathOrUrl), src })}
        />
      ))}
      {lightbox && (
        <div ref={lightboxBox} className="image-lightbox" role="dialog" aria-modal="true" aria-label={lightbox.name} onClick={() => setLightbox(null)}>
          <img src={lightbox.src} alt={lightbox.name} onClick={(e) => e.stopPropagation()} />
          <div className="image-lightbox-name">{lightbox.name}</div>
          <button type="button" aria-label={t('render.closePreview', uiLanguage)} onClick={() => setLightbox(null)}>
            ×
          </button>
        </div>
      )}
    </div>
  );
});
