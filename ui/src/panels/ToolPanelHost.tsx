// The right-hand panel of the chat window: one tool call at a time, over a dimmed backdrop.
import { useEffect, useId, useRef, useState } from 'react';
import { useModalDialog } from '../frame/dismiss';
import type { UiLanguage } from '../i18n/types';
import type { ImageAssetMap } from '../render/imageSources';
import type { PanelCall } from './currentEntry';
import './panel.css';

// The panel's code is fetched on its first opening. It is awaited rather than
// suspended on: a suspended view is held back for a while after its code arrives.
type PanelModule = typeof import('./ToolResultPanel');
let panelModule: PanelModule | null = null;
const loadPanel = () => import('./ToolResultPanel').then((module) => (panelModule = module));

function usePanelModule(open: boolean): PanelModule | null {
  const [loaded, setLoaded] = useState(panelModule);
  useEffect(() => {
    if (open && !loaded) void loadPanel().then(setLoaded);
  }, [open, loaded]);
  return loaded;
}

export interface ToolPanelHostProps {
  call: PanelCall | null;
  uiLanguage: UiLanguage;
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  imageAssets?: ImageAssetMap;
  onClose: () => void;
}

export function ToolPanelHost({ call, uiLanguage, onClose, ...files }: ToolPanelHostProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const backdrop = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const open = call !== null;
  const module = usePanelModule(open);
  useModalDialog(box, open && module !== null, onClose);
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
        {module ? (
          <module.ToolResultPanel
            entry={call.entry}
            tools={call.tools}
            uiLanguage={uiLanguage}
            titleId={titleId}
            onClose={onClose}
            {...files}
          />
        ) : (
          <div className="side-panel-loading" />
        )}
      </div>
    </>
  );
}
