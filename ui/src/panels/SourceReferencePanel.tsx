// The evidence behind one source marker of an answer. Loaded on first use (ToolPanelHost).
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Invoke } from '../bridge/bridge';
import { invoke as pageInvoke } from '../bridge/page';
import { isDesktopShell, openExternalUrl } from '../frame/shell';
import { t } from '../i18n/catalogue';
import '../i18n/entries/sourcePanel';
import '../i18n/entries/panel';
import type { UiLanguage } from '../i18n/types';
import type { SelectedSource } from './panelSelection';
import { failureText } from '../errors/failureText';
import { useLocalFiles } from '../chat/components/localFiles';
import { isHttpUrl } from '../tools/panel/valueView';
import {
  automaticRedirect,
  buildSourcePanelModel,
  checkedSourceDetail,
  inlineSourceEntry,
  panelSourceId,
  type RedirectNotice,
  type SourceReferenceDetail,
} from './sourcePanelModel';

export interface SourceReferencePanelProps {
  uiLanguage: UiLanguage;
  source: SelectedSource;
  sessionId?: string | null;
  onNavigateSource?: (sourceId: string) => void;
  autoResolveIntermediate?: boolean;
  titleId: string;
  onClose: () => void;
  /** The core and whether the page runs in the desktop shell; the page's own by default. */
  invoke?: Invoke;
  inShell?: () => boolean;
}

export function SourceReferencePanel(props: SourceReferencePanelProps) {
  const { uiLanguage: lang, source, sessionId, onNavigateSource, titleId, onClose } = props;
  const invoke = props.invoke ?? pageInvoke;
  const inShell = props.inShell ?? isDesktopShell;
  const files = useLocalFiles();
  const autoResolve = props.autoResolveIntermediate ?? true;
  const id = panelSourceId(source.sourceId);
  const { contextText, requestId } = source;

  // The answer is kept with the selection it was asked for: until the answer of
  // the current one is in, the panel is loading and shows no earlier detail.
  const asked = useMemo(() => JSON.stringify([sessionId ?? null, id, requestId ?? null, contextText]), [sessionId, id, requestId, contextText]);
  const [answer, setAnswer] = useState<{ asked: string; detail: SourceReferenceDetail | null; error: string | null } | null>(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [notice, setNotice] = useState<RedirectNotice | null>(null);
  const redirectKeys = useRef(new Set<string>());

  useEffect(() => {
    setAdvancedOpen(false);
    if (!inShell()) return;
    let current = true;
    invoke<unknown>('get_source_reference_detail', {
      sessionId: sessionId ?? null,
      sourceId: id,
      requestId: requestId ?? null,
      contextText,
    })
      .then((reply) => current && setAnswer({ asked, detail: checkedSourceDetail(reply), error: null }))
      .catch((error: unknown) => current && setAnswer({ asked, detail: null, error: failureText(error) }));
    // An answer for a selection that has changed since is dropped.
    return () => {
      current = false;
    };
  }, [asked, id, contextText, requestId, sessionId, invoke, inShell]);
  const answered = answer?.asked === asked ? answer : null;
  const detail = answered?.detail ?? null;
  const loadError = answered?.error ?? null;
  const loading = answered === null && inShell();

  useEffect(() => {
    const redirect = automaticRedirect({
      detail,
      currentId: id,
      requestId,
      doneKeys: redirectKeys.current,
      autoResolveIntermediate: autoResolve,
      canNavigate: onNavigateSource !== undefined,
    });
    if (!redirect || !onNavigateSource) return;
    redirectKeys.current.add(redirect.key);
    setNotice({ from: redirect.from, to: redirect.to });
    onNavigateSource(redirect.to);
  }, [detail, id, requestId, autoResolve, onNavigateSource]);

  const inline = useMemo(() => inlineSourceEntry(contextText, id), [contextText, id]);
  const model = buildSourcePanelModel({
    id,
    detail,
    inline,
    loading,
    loadError,
    advancedOpen,
    autoResolveIntermediate: autoResolve,
    canNavigate: onNavigateSource !== undefined,
    redirectNotice: notice,
    lang,
  });

  const openTarget = (target: string) => {
    if (isHttpUrl(target)) {
      void openExternalUrl(target);
      return;
    }
    void files.open(target, { sessionId });
  };

  const { core, intermediateNotice, advancedSection, missingState } = model;
  return (
    <div className="tool-panel source-panel">
      <header className="tool-panel-header">
        <div className="source-panel-heading">
          <h2 id={titleId} className="tool-panel-title">{model.panelTitle}</h2>
          <div className="source-panel-subtitle">{model.panelSubtitle}</div>
        </div>
        <button type="button" className="tool-panel-close" aria-label={t('panel.close', lang)} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="tool-panel-body">
        {model.introText && <p className="source-panel-intro">{model.introText}</p>}
        {model.loadingText && <p className="source-panel-loading">{model.loadingText}</p>}
        {model.autoRedirectNoticeText && <div className="source-panel-notice" role="status">{model.autoRedirectNoticeText}</div>}
        {model.loadErrorText && <div className="source-panel-warning" role="alert">{model.loadErrorText}</div>}
        {core && (
          <section className="tool-panel-section source-panel-core">
            <h3>{t('source.core.heading', lang)}</h3>
            {core.title && <div className="source-panel-core-title">{core.title}</div>}
            {core.target && (
              <div className="tool-panel-command source-panel-target">
                <div className="source-panel-target-head">
                  <span className="tool-panel-command-label">{core.targetSectionTitle}</span>
                  <button type="button" className="link-button" onClick={() => openTarget(core.target!)}>
                    {core.openTargetLabel}
                  </button>
                </div>
                <code>{core.target}</code>
              </div>
            )}
            {core.evidenceSummary && (
              <div className="source-panel-field">
                <h4>{core.evidenceHeading}</h4>
                <p className="source-panel-summary">{core.evidenceSummary}</p>
              </div>
            )}
            {core.locator && (
              <div className="source-panel-field">
                <h4>{core.locatorHeading}</h4>
                <p>{core.locator}</p>
              </div>
            )}
          </section>
        )}
        {intermediateNotice && (
          <section className="source-panel-warning source-panel-intermediate">
            <strong>{intermediateNotice.title}</strong>
            {intermediateNotice.bodyLines.map((line) => (
              <p key={line}>{line}</p>
            ))}
            {intermediateNotice.actions.length > 0 && (
              <div className="source-panel-actions">
                {intermediateNotice.actions.map((action) => (
                  <button key={action.id} type="button" className="pill" disabled={action.disabled} onClick={() => onNavigateSource?.(action.id)}>
                    {action.label}
                  </button>
                ))}
              </div>
            )}
          </section>
        )}
        {advancedSection && (
          <section className="tool-panel-section">
            <button type="button" className="tool-panel-raw-toggle" aria-expanded={advancedSection.open} onClick={() => setAdvancedOpen(!advancedOpen)}>
              <span aria-hidden>{advancedSection.open ? '▾' : '▸'}</span> {advancedSection.title}
            </button>
            {advancedSection.open && (
              <dl className="value-grid source-panel-advanced">
                {advancedSection.fields.map((field) => (
                  <div key={field.label} className="value-row">
                    <dt>{field.label}</dt>
                    <dd>{field.value}</dd>
                  </div>
                ))}
              </dl>
            )}
          </section>
        )}
        {missingState && (
          <section className="source-panel-missing">
            <strong>{missingState.title}</strong>
            {missingState.bodyLines.map((line) => (
              <p key={line}>{line}</p>
            ))}
          </section>
        )}
      </div>
    </div>
  );
}
