// The right-hand panel of the chat window: one tool call or one source at a time, over a dimmed backdrop.
import { memo, useEffect, useId, useRef } from 'react';
import { useModalDialog } from '../frame/dismiss';
import { lazyModule } from '../frame/lazyModule';
import type { UiLanguage } from '../i18n/types';
import type { ImageAssetMap } from '../render/imageSources';
import type { PanelCall } from './currentEntry';
import type { SelectedSource } from './panelSelection';
import './panel.css';

// Each panel's code is fetched on its first opening; code that fails to arrive closes the panel.
const useToolPanelModule = lazyModule(() => import('./ToolResultPanel'), 'panel');
const useSourcePanelModule = lazyModule(() => import('./SourceReferencePanel'), 'panel');

export interface ToolPanelHostProps {
  call: PanelCall | null;
  uiLanguage: UiLanguage;
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  imageAssets?: ImageAssetMap;
  onClose: () => void;
  /** The selected source, shown when no call is. */
  source?: SelectedSource | null;
  onNavigateSource?: (sourceId: string) => void;
  onCloseSource?: () => void;
}

// Drawn again only when its own inputs change, not with every change of the chat around it.
export const ToolPanelHost = memo(function ToolPanelHost({ call, uiLanguage, onClose, source = null, onNavigateSource, onCloseSource, ...files }: ToolPanelHostProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const backdrop = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const shownSource = call ? null : source;
  const open = call !== null || shownSource !== null;
  const close = call ? onClose : (onCloseSource ?? onClose);
  const toolModule = useToolPanelModule(call !== null, onClose);
  const sourceModule = useSourcePanelModule(shownSource !== null, onCloseSource ?? onClose);
  const ready = call ? toolModule !== null : sourceModule !== null;
  useModalDialog(box, open && ready, close);
  // The wheel over the backdrop must not scroll the conversation behind it.
  useEffect(() => {
    const element = backdrop.current;
    if (!open || !element) return;
    const stop = (event: WheelEvent) => event.preventDefault();
    element.addEventListener('wheel', stop, { passive: false });
    return () => element.removeEventListener('wheel', stop);
  }, [open]);
  if (!open) return null;
  return (
    <>
      <div ref={backdrop} className="side-panel-backdrop" aria-hidden />
      <div ref={box} className="side-panel" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        {call && toolModule ? (
          <toolModule.ToolResultPanel
            entry={call.entry}
            tools={call.tools}
            uiLanguage={uiLanguage}
            titleId={titleId}
            onClose={onClose}
            {...files}
          />
        ) : shownSource && sourceModule ? (
          <sourceModule.SourceReferencePanel
            source={shownSource}
            uiLanguage={uiLanguage}
            sessionId={files.sessionId}
            onNavigateSource={onNavigateSource}
            titleId={titleId}
            onClose={close}
          />
        ) : (
          <div className="side-panel-loading" />
        )}
      </div>
    </>
  );
});
