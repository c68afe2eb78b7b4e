// One tool call in full: what was asked, what came back, and the raw result.
// Loaded on first use (ToolPanelHost).
import { useCallback, useMemo, useState } from 'react';
import { t } from '../i18n/catalogue';
import '../i18n/entries/panel';
import type { UiLanguage } from '../i18n/types';
import { ToolIconBadge } from '../chat/components/toolIcons';
import { buildToolResultPanelModel } from '../tools/panel/panelModel';
import { ARRAY_LIMIT, rawResultJson } from '../tools/panel/valueView';
import type { FollowUpCard } from '../tools/panel/followUpCards';
import type { ToolEntry, ToolMap } from '../tools/toolEntry';
import { ImageGallery } from '../chat/components/ImageGallery';
import { OutputFileCard, type ShareFileRequest } from '../chat/components/OutputFileCard';
import { ShareDialogSlot } from '../sharing/ShareDialogSlot';
import { isShareableHtmlPath, shareTitleFromPath } from '../sharing/sharePaths';
import { useSharing } from '../sharing/shareServices';
import { useShareDialog } from '../sharing/shareTarget';
import { isLocalImagePath, type ImageAssetMap } from '../render/imageSources';
import { imagesOfCall } from '../tools/panel/callImages';
import { CreatedFilePreview } from './CreatedFilePreview';
import { ContextReceiptView, PatentFetchView, ResultReuseView } from './SpecialResultViews';
import { FieldValue, PanelFilesContext, ValueView, type PanelFiles } from './StructuredValue';

export interface ToolResultPanelProps {
  entry: ToolEntry & { timestamp?: number };
  tools: ToolMap;
  uiLanguage: UiLanguage;
  titleId: string;
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  imageAssets?: ImageAssetMap;
  onClose: () => void;
}

const NO_ASSETS: ImageAssetMap = new Map();

// A result may name thousands of files: the first few are drawn, the rest on demand.
function FollowUpAccess({ cards, files, lang, onShareFile }: { cards: FollowUpCard[]; files: PanelFiles; lang: UiLanguage; onShareFile?: (request: ShareFileRequest) => void }) {
  const [all, setAll] = useState(false);
  const shown = all ? cards : cards.slice(0, ARRAY_LIMIT);
  const rest = cards.length - ARRAY_LIMIT;
  return (
    <div className="tool-panel-followup" role="group" aria-label={t('panel.followUp.title', lang)}>
      <h4>{t('panel.followUp.title', lang)}</h4>
      {shown.map((card) => (
        <OutputFileCard
          key={card.id}
          path={card.path}
          title={card.title}
          kind={card.kind}
          sessionId={files.sessionId}
          sessionWorkspacePath={files.sessionWorkspacePath}
          localBaseDirs={files.localBaseDirs}
          uiLanguage={lang}
          onShareFile={onShareFile}
        />
      ))}
      {rest > 0 && (
        <button type="button" className="link-button value-toggle" onClick={() => setAll(!all)}>
          {all ? t('panel.value.showLess', lang) : t('panel.value.moreItems', lang, { n: rest })}
        </button>
      )}
    </div>
  );
}

function RawResult({ result, lang }: { result: unknown; lang: UiLanguage }) {
  const [open, setOpen] = useState(false);
  // Written only when opened: a large result costs nothing until then.
  const raw = useMemo(() => (open ? rawResultJson(result, lang) : null), [open, result, lang]);
  return (
    <section className="tool-panel-section tool-panel-raw">
      <button type="button" className="tool-panel-raw-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span aria-hidden>{open ? '▾' : '▸'}</span> {t('panel.raw.title', lang)}
      </button>
      {raw && <pre tabIndex={0} className={raw.failed ? 'tool-panel-raw-json tone-error' : 'tool-panel-raw-json'}>{raw.text}</pre>}
    </section>
  );
}

export function ToolResultPanel(props: ToolResultPanelProps) {
  const { entry, tools, uiLanguage: lang, titleId, onClose } = props;
  const model = useMemo(() => buildToolResultPanelModel(entry, { tools, lang }), [entry, tools, lang]);
  const { info, inputSection: input, resultSection: result, filePreview } = model;
  const assets = props.imageAssets ?? NO_ASSETS;
  const images = useMemo(() => imagesOfCall(entry, filePreview.outputFilePath, assets), [entry, filePreview.outputFilePath, assets]);
  const files = useMemo<PanelFiles>(
    () => ({ sessionId: props.sessionId, sessionWorkspacePath: props.sessionWorkspacePath, localBaseDirs: props.localBaseDirs }),
    [props.sessionId, props.sessionWorkspacePath, props.localBaseDirs],
  );
  const galleryContext = { sessionId: files.sessionId, localBaseDir: files.sessionWorkspacePath, localBaseDirs: files.localBaseDirs, imageAssetMap: assets };
  const previewPath = filePreview.outputFilePath;
  const showPreview = filePreview.visible && !!previewPath && (!isLocalImagePath(previewPath) || images.output.length > 0);
  // Another call (id or time) starts afresh: the raw section closed, large values folded.
  const callKey = `${entry.toolCallId ?? ''}@${entry.timestamp ?? ''}`;
  const working = model.statusChip.state === 'working';
  const sharing = useSharing();
  const shareDialog = useShareDialog({ sourceSurface: 'tool_result' });
  const { openShareDialog } = shareDialog;
  const shareFile = useCallback(
    (request: ShareFileRequest, sourceSurface: 'tool_result' | 'tool_result_preview') => openShareDialog({
      shareType: 'html', sessionId: request.sessionId, filePath: request.filePath, baseDir: request.workspacePath,
      baseDirs: request.localBaseDirs, defaultTitle: request.defaultTitle, sourceSurface,
    }),
    [openShareDialog],
  );
  const onShareCard = useMemo(() => (sharing ? (request: ShareFileRequest) => shareFile(request, 'tool_result') : undefined), [sharing, shareFile]);
  const onSharePreview = sharing && previewPath && files.sessionId && isShareableHtmlPath(previewPath)
    ? () => shareFile({
      sessionId: files.sessionId!, filePath: previewPath, workspacePath: files.sessionWorkspacePath, localBaseDirs: files.localBaseDirs,
      defaultTitle: shareTitleFromPath(previewPath),
    }, 'tool_result_preview')
    : undefined;
  return (
    <PanelFilesContext.Provider value={files}>
    <div className={`tool-panel ${info.colorClass}`}>
      <div className="tool-panel-stripe" aria-hidden />
      <header className="tool-panel-header">
        <ToolIconBadge icon={info.icon} tone={info.colorClass} title={model.aliasLabel} />
        <h2 id={titleId} className="tool-panel-title">{model.title}</h2>
        <span className={`tool-panel-status tool-panel-status-${model.statusChip.tone}`} data-state={model.statusChip.state}>
          {working && <span className="tool-panel-pulse" aria-hidden />}
          {model.statusChip.label}
        </span>
        <button type="button" className="tool-panel-close" aria-label={t('panel.close', lang)} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="tool-panel-body" key={callKey}>
        {(model.panelMetaPills.length > 0 || model.quickFacts.length > 0) && (
          <div className="tool-panel-facts">
            {model.panelMetaPills.map((pill) => (
              <span key={pill} className="pill">{pill}</span>
            ))}
            {model.quickFacts.map((fact) => (
              <span key={`${fact.label}:${fact.value}`} className={`tool-panel-fact tool-panel-fact-${fact.tone}`}>
                <span className="tool-panel-fact-label">{fact.label}</span>
                <span className="tool-panel-fact-value">{fact.value}</span>
              </span>
            ))}
          </div>
        )}
        {input.visible && (
          <section className="tool-panel-section" aria-label={input.title}>
            <h3>{input.title}</h3>
            {input.commandPreview && (
              <div className="tool-panel-command">
                <div className="tool-panel-command-label">{input.commandPreviewLabel}</div>
                <code>{input.commandPreview}</code>
              </div>
            )}
            {input.rows.length > 0 && (
              <dl className="value-grid tool-panel-args">
                {input.rows.map((row) => (
                  <div key={row.key} className="value-row">
                    <dt>{row.label}</dt>
                    <dd>
                      <FieldValue value={row.value} lang={lang} fieldKey={row.key} />
                    </dd>
                  </div>
                ))}
              </dl>
            )}
          </section>
        )}
        <section className="tool-panel-section" aria-label={result.title}>
          <h3>{result.title}</h3>
          {result.bodyState === 'working' && (
            <div className="tool-panel-working">
              <span className="tool-panel-bar" />
              <span className="tool-panel-bar" />
              <span className="tool-panel-bar" />
              <div className="muted">{t('panel.result.working', lang)}</div>
            </div>
          )}
          {result.streamTexts.map((stream) => (
            <div key={stream.key} className="tool-panel-stream" role="group" aria-label={stream.label}>
              <h4>{stream.label}</h4>
              <pre tabIndex={0}>{stream.text}</pre>
            </div>
          ))}
          {result.streamTexts.length === 0 && (result.bodyState === 'empty' || (result.bodyState === 'ready' && !result.hasResultDetailValue && !result.errorSummary)) && (
            <p className="muted">{t('panel.result.empty', lang)}</p>
          )}
          {result.errorSummary && (
            <div className="tool-panel-error" role="alert">
              <strong>{t('panel.result.errorSummary', lang)}</strong>
              <div className="tool-panel-error-text">{result.errorSummary}</div>
            </div>
          )}
          {result.followUpCards.length > 0 && <FollowUpAccess cards={result.followUpCards} files={files} lang={lang} onShareFile={onShareCard} />}
          {result.showFollowUpAccess && images.result.length > 0 && (
            <div className="tool-panel-images" role="group" aria-label={t('panel.images.title', lang)}>
              <h4>{t('panel.images.title', lang)}</h4>
              <ImageGallery sources={images.result} uiLanguage={lang} compact context={galleryContext} />
            </div>
          )}
          {result.hasResultDetailValue && (
            <div className="tool-panel-detail">
              {result.detailMode === 'result_reuse' && <ResultReuseView result={entry.result} lang={lang} />}
              {result.detailMode === 'context_receipt' && <ContextReceiptView result={entry.result} lang={lang} />}
              {result.detailMode === 'patent_fetch' && <PatentFetchView result={entry.result} lang={lang} />}
              {result.detailMode === 'generic' && <ValueView value={result.detailValue} lang={lang} />}
            </div>
          )}
        </section>
        {showPreview && <CreatedFilePreview path={previewPath!} images={images.output} lang={lang} onShare={onSharePreview} />}
        {model.rawJson.visible && <RawResult result={entry.result} lang={lang} />}
      </div>
      <ShareDialogSlot dialog={shareDialog} uiLanguage={lang} />
    </div>
    </PanelFilesContext.Provider>
  );
}
