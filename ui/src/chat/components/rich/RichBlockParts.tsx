import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { CloseIcon } from '../../../frame/icons';
import { useModalDialog } from '../../../frame/dismiss';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/richBlocks';
import type { UiLanguage } from '../../../i18n/types';

export type ViewMode = 'viewer' | 'source';

/** The "Raw" / "Preview" switch of a block's tool row. */
export function SourceSwitch(props: { view: ViewMode; onChange(view: ViewMode): void; toRawLabel: string; toPreviewLabel: string; uiLanguage: UiLanguage }) {
  const toSource = props.view === 'viewer';
  return (
    <button
      type="button"
      className="rich-tool-button"
      aria-label={toSource ? props.toRawLabel : props.toPreviewLabel}
      onClick={() => props.onChange(toSource ? 'source' : 'viewer')}
    >
      {t(toSource ? 'rich.raw' : 'rich.preview', props.uiLanguage)}
    </button>
  );
}

/** The raw text of a block, in a scrolling monospace box. */
export function SourceView({ source, maxHeight }: { source: string; maxHeight: number }) {
  return (
    <pre className="rich-source" style={{ maxHeight }}>
      <code>{source}</code>
    </pre>
  );
}

/** What a block shows when it cannot be drawn: the notice, the source and the error message. */
export function RichFallback({ notice, source, message }: { notice: string; source: string; message: string }) {
  return (
    <div className="rich-fallback">
      <div className="rich-fallback-notice" role="alert">
        {notice}
      </div>
      <pre className="rich-source">
        <code>{source}</code>
      </pre>
      <div className="rich-fallback-message">{message}</div>
    </div>
  );
}

/** A modal dialog over the window for an enlarged drawing; closes on Escape, its button or a click outside. */
export function PreviewDialog(props: { label: string; className?: string; onClose(): void; uiLanguage: UiLanguage; children: ReactNode }) {
  const { onClose } = props;
  const box = useRef<HTMLDivElement | null>(null);
  // Escape and a press outside close it; the focus is kept inside and given back to the drawing's button.
  useModalDialog(box, true, onClose);
  return createPortal(
    <div className="dialog-backdrop rich-dialog-backdrop">
      <div ref={box} className={`dialog rich-dialog ${props.className ?? ''}`} role="dialog" aria-modal="true" aria-label={props.label}>
        <div className="dialog-title">
          <h2>{props.label}</h2>
          <button type="button" className="icon-button" aria-label={t('render.closePreview', props.uiLanguage)} data-autofocus onClick={onClose}>
            <CloseIcon size={14} />
          </button>
        </div>
        <div className="rich-dialog-body">{props.children}</div>
      </div>
    </div>,
    document.body,
  );
}

/** A failure remembered with the inputs it happened for: new inputs draw again, the same ones do not. */
export interface KeyedFailure {
  key: string;
  message: string;
}
