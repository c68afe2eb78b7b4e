// The right-hand panel of the chat window: one tool call at a time, over a dimmed backdrop.
import { lazy, Suspense, useEffect, useId, useRef } from 'react';
import { useModalDialog } from '../frame/dismiss';
import type { UiLanguage } from '../i18n/types';
import type { PanelCall } from './currentEntry';
import './panel.css';

const ToolResultPanel = lazy(() => import('./ToolResultPanel'));

export interface ToolPanelHostProps {
  call: PanelCall | null;
  uiLanguage: UiLanguage;
  onClose: () => void;
}

export function ToolPanelHost({ call, uiLanguage, onClose }: ToolPanelHostProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const backdrop = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const open = call !== null;
  useModalDialog(box, open, onClose);
  // The wheel over the backdrop must not scroll the conversation behind it.
  useEffect(() => {
    const element = backdrop.current;
    if (!open || !element) return;
    const stop = (event: WheelEvent) => event.preventDefault();
    element.addEventListener('wheel', stop, { passive: false });
    return () => element.removeEventListener('wheel', stop);
  }, [open]);
  if (!call) return null;
  return (
    <>
      <div ref={backdrop} className="side-panel-backdrop" aria-hidden />
      <div ref={box} className="side-panel" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <Suspense fallback={<div className="side-panel-loading" />}>
          <ToolResultPanel entry={call.entry} tools={call.tools} uiLanguage={uiLanguage} titleId={titleId} onClose={onClose} />
        </Suspense>
      </div>
    </>
  );
}
