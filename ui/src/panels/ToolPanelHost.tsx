// The right-hand panel of the chat window: one tool call or one source at a time, over a dimmed backdrop.
import { useEffect, useId, useRef, useState } from 'react';
import { useModalDialog } from '../frame/dismiss';
import type { UiLanguage } from '../i18n/types';
import type { ImageAssetMap } from '../render/imageSources';
import type { PanelCall } from './currentEntry';
import type { SelectedSource } from './panelSelection';
import './panel.css';

// Each panel's code is fetched on its first opening. It is awaited rather than
// suspended on: a suspended view is held back for a while after its code arrives.
// Code that fails to arrive closes the panel (a later opening tries again).
export function lazyPanel<M>(load: () => Promise<M>) {
  let loadedModule: M | null = null;
  return function usePanelModule(open: boolean, onFailed: () => void): M | null {
    const [loaded, setLoaded] = useState(loadedModule);
    const failed = useRef(onFailed);
    failed.current = onFailed;
    useEffect(() => {
      if (!open || loaded) return;
      let current = true;
      load().then(
        (module) => setLoaded((loadedModule = module)),
        (error: unknown) => {
          console.error('Failed to load the panel:', error);
          if (current) failed.current();
        },
      );
      return () => {
        current = false;
      };
    }, [open, loaded]);
    return loaded;
  };
}
const useToolPanelModule = lazyPanel(() => import('./ToolResultPanel'));
const useSourcePanelModule = lazyPanel(() => import('./SourceReferencePanel'));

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

export function ToolPanelHost({ call, uiLanguage, onClose, source = null, onNavigateSource, onCloseSource, ...files }: ToolPanelHostProps) {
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
}
