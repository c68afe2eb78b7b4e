import { useEffect, useMemo, useState } from 'react';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/richBlocks';
import type { UiLanguage } from '../../../i18n/types';
import { RENDERER_FACTS, reportRenderFailure, thrownMessage } from '../../../render/richBlockReports';
import { parseSequences, type ParsedSequence, type SequenceFormat } from '../../../render/sequenceAlignment';
import { RichFallback, SourceSwitch, SourceView, type ViewMode } from './RichBlockParts';
import { SequenceViewer } from './SequenceViewer';

export interface SequenceAlignmentBlockProps {
  source: string;
  format: SequenceFormat;
  sessionId?: string | null;
  uiLanguage: UiLanguage;
}

type Parsed = { ok: true; sequences: ParsedSequence[] } | { ok: false; error: unknown };

// A block where no row parses is reported with its English words and shown with the page's own.
const NO_SEQUENCES = 'No sequences were parsed from this block.';

function parse(source: string, format: SequenceFormat): Parsed {
  try {
    const sequences = parseSequences(source, format);
    return sequences.length > 0 ? { ok: true, sequences } : { ok: false, error: new Error(NO_SEQUENCES) };
  } catch (error) {
    return { ok: false, error };
  }
}

/** A FASTA or CLUSTAL alignment drawn by the viewer, with its raw text a click away. */
export function SequenceAlignmentBlock({ source, format, sessionId, uiLanguage }: SequenceAlignmentBlockProps) {
  const [view, setView] = useState<ViewMode>('viewer');
  const parsed = useMemo(() => parse(source, format), [source, format]);
  useEffect(() => {
    if (!parsed.ok) reportRenderFailure('msa', parsed.error, source, sessionId, { format });
    // The session id only labels a report.
  }, [parsed]);
  if (!parsed.ok) {
    const message = thrownMessage(parsed.error, RENDERER_FACTS.msa.defaultMessage);
    const shown = message === NO_SEQUENCES ? t('rich.msa.noSequences', uiLanguage) : message;
    return <RichFallback notice={t('rich.msa.failed', uiLanguage)} source={source} message={shown} />;
  }
  return (
    <div className="rich-block rich-msa" role="group" aria-label={t('rich.msa.viewer', uiLanguage, { format: format.toUpperCase() })}>
      <div className="rich-tools">
        <SourceSwitch
          view={view}
          onChange={setView}
          toRawLabel={t('rich.msa.toRaw', uiLanguage)}
          toPreviewLabel={t('rich.msa.toPreview', uiLanguage)}
          uiLanguage={uiLanguage}
        />
      </div>
      {view === 'source' ? <SourceView source={source} maxHeight={320} /> : <SequenceViewer sequences={parsed.sequences} />}
    </div>
  );
}
