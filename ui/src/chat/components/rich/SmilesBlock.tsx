import { useEffect, useRef, useState } from 'react';
import { useOstrelTheme } from '../../../frame/providers';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/richBlocks';
import type { UiLanguage } from '../../../i18n/types';
import { reportRenderFailure } from '../../../render/richBlockReports';
import { loadSmilesDrawer } from './libraries';
import { PreviewDialog, RichFallback, SourceSwitch, SourceView, type KeyedFailure, type ViewMode } from './RichBlockParts';
import { SMILES_INLINE_OPTIONS, SMILES_PREVIEW_OPTIONS, type SmilesOptions } from './smilesOptions';

export interface SmilesBlockProps {
  smiles: string;
  sessionId?: string | null;
  uiLanguage: UiLanguage;
}

interface DrawingProps {
  smiles: string;
  options: SmilesOptions;
  theme: 'light' | 'dark';
  minWidth: number;
  uiLanguage: UiLanguage;
  onFailure(error: unknown): void;
}

function SmilesDrawing({ smiles, options, theme, minWidth, uiLanguage, onFailure }: DrawingProps) {
  const svgRef = useRef<SVGSVGElement>(null);
  const failureRef = useRef(onFailure);
  failureRef.current = onFailure;
  const [rendered, setRendered] = useState(false);
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    let current = true;
    setRendered(false);
    svg.replaceChildren();
    const fail = (error: unknown) => current && failureRef.current(error);
    loadSmilesDrawer()
      .then((SmilesDrawer) => {
        if (!current) return;
        const drawer = new SmilesDrawer.SmiDrawer(options);
        drawer.draw(smiles, svg, theme, () => current && setRendered(true), fail);
      })
      .catch(fail);
    return () => {
      current = false;
    };
  }, [smiles, options, theme]);
  return (
    <svg
      ref={svgRef}
      className="rich-smiles-svg"
      role="img"
      aria-label={t('rich.smiles.structure', uiLanguage, { smiles })}
      data-state={rendered ? 'rendered' : 'rendering'}
      style={{ minHeight: options.height, minWidth }}
    />
  );
}

/** A SMILES string drawn as a structure, with its raw text a click away and a larger view. */
export function SmilesBlock({ smiles, sessionId, uiLanguage }: SmilesBlockProps) {
  const { resolvedTheme } = useOstrelTheme();
  const [view, setView] = useState<ViewMode>('viewer');
  const [open, setOpen] = useState(false);
  const [failure, setFailure] = useState<KeyedFailure | null>(null);
  const key = `${resolvedTheme}\n${view}\n${smiles}`;
  if (failure?.key === key) return <RichFallback notice={t('rich.smiles.failed', uiLanguage)} source={smiles} message={failure.message} />;
  const fail = (error: unknown) => {
    setOpen(false);
    setFailure({ key, message: reportRenderFailure('smiles', error, smiles, sessionId) });
  };
  return (
    <div className="rich-block rich-smiles">
      <div className="rich-tools">
        <SourceSwitch
          view={view}
          onChange={setView}
          toRawLabel={t('rich.smiles.toRaw', uiLanguage)}
          toPreviewLabel={t('rich.smiles.toPreview', uiLanguage)}
          uiLanguage={uiLanguage}
        />
      </div>
      {view === 'source' ? (
        <SourceView source={smiles} maxHeight={320} />
      ) : (
        <button type="button" className="rich-smiles-open" aria-label={t('rich.smiles.open', uiLanguage, { smiles })} onClick={() => setOpen(true)}>
          <SmilesDrawing smiles={smiles} options={SMILES_INLINE_OPTIONS} theme={resolvedTheme} minWidth={180} uiLanguage={uiLanguage} onFailure={fail} />
        </button>
      )}
      {open && view === 'viewer' && (
        <PreviewDialog label={t('rich.smiles.dialog', uiLanguage, { smiles })} className="rich-smiles-dialog" uiLanguage={uiLanguage} onClose={() => setOpen(false)}>
          <SmilesDrawing smiles={smiles} options={SMILES_PREVIEW_OPTIONS} theme={resolvedTheme} minWidth={640} uiLanguage={uiLanguage} onFailure={fail} />
        </PreviewDialog>
      )}
    </div>
  );
}
