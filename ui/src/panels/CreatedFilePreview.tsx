// The file a call created: an image as a gallery, any other file as its text.
import { useContext, useEffect, useState } from 'react';
import { ImageGallery } from '../chat/components/ImageGallery';
import { fileNameOf } from '../chat/components/OutputFileCard';
import { useLocalFiles } from '../chat/components/localFiles';
import { t } from '../i18n/catalogue';
import '../i18n/entries/conversation';
import '../i18n/entries/coreLines';
import '../i18n/entries/panel';
import { failureTextIn } from '../i18n/pageText';
import type { UiLanguage } from '../i18n/types';
import type { ImageSource } from '../render/imageSources';
import { PanelFilesContext } from './StructuredValue';

type Loaded = { state: 'loading' } | { state: 'failed'; failure: unknown } | { state: 'ready'; text: string };

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toUpperCase() : '';
}

function FileText({ path, lang }: { path: string; lang: UiLanguage }) {
  const files = useLocalFiles();
  const where = useContext(PanelFilesContext);
  const context = { sessionId: where.sessionId, localBaseDir: where.sessionWorkspacePath, localBaseDirs: where.localBaseDirs };
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  useEffect(() => {
    let live = true;
    setLoaded({ state: 'loading' });
    files.readText(path, context).then(
      (text) => live && setLoaded({ state: 'ready', text: typeof text === 'string' ? text : String(text ?? '') }),
      (failure: unknown) => live && setLoaded({ state: 'failed', failure }),
    );
    return () => {
      live = false;
    };
    // The context is read afresh with the path; it does not change while the panel shows one call.
  }, [files, path]);
  if (loaded.state === 'loading') return <p className="muted">{t('panel.preview.loading', lang)}</p>;
  if (loaded.state === 'failed') {
    return (
      <div className="tool-panel-error" role="alert">
        <strong>{t('panel.preview.failed', lang)}</strong>
        <div className="tool-panel-error-text">{failureTextIn(loaded.failure, lang)}</div>
      </div>
    );
  }
  return (
    <div className="tool-preview-box">
      <div className="tool-preview-path">
        <span className="truncate" title={path}>{path}</span>
        <button type="button" onClick={() => void files.open(path, context)}>{t('panel.preview.open', lang)}</button>
      </div>
      <pre className="tool-preview-text">{loaded.text}</pre>
    </div>
  );
}

export function CreatedFilePreview({ path, images, lang, onShare }: { path: string; images: ImageSource[]; lang: UiLanguage; onShare?: () => void }) {
  const name = fileNameOf(path);
  const extension = extensionOf(name);
  const context = useContext(PanelFilesContext);
  const isImage = images.length > 0;
  const title = t(isImage ? 'panel.preview.createdImage' : 'panel.preview.createdFile', lang);
  return (
    <section className="tool-panel-section tool-preview" aria-label={title}>
      <h3>
        {title} <span className="tool-preview-name" title={path}>{name}</span>
        {extension && <span className="pill tool-preview-ext">{extension}</span>}
        {onShare && (
          <button type="button" className="tool-preview-share" aria-label={t('chat.file.shareLabel', lang)} onClick={onShare}>
            {t('chat.file.share', lang)}
          </button>
        )}
      </h3>
      {isImage ? (
        <ImageGallery
          sources={images}
          uiLanguage={lang}
          context={{ sessionId: context.sessionId, localBaseDir: context.sessionWorkspacePath, localBaseDirs: context.localBaseDirs }}
        />
      ) : (
        <FileText path={path} lang={lang} />
      )}
    </section>
  );
}
