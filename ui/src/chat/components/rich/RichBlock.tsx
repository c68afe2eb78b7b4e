import type { UiLanguage } from '../../../i18n/types';
import type { RichBlock as RichBlockValue } from '../../../render/richBlocks';
import { EchartsBlock } from './EchartsBlock';
import { MermaidBlock } from './MermaidBlock';
import { SequenceAlignmentBlock } from './SequenceAlignmentBlock';
import { SmilesBlock } from './SmilesBlock';
import './richBlocks.css';

/** The drawing of a detected rich block. */
export function RichBlock({ block, sessionId, uiLanguage }: { block: RichBlockValue; sessionId?: string | null; uiLanguage: UiLanguage }) {
  switch (block.kind) {
    case 'echarts':
      return <EchartsBlock source={block.source} sessionId={sessionId} uiLanguage={uiLanguage} />;
    case 'mermaid':
      return <MermaidBlock source={block.source} sessionId={sessionId} uiLanguage={uiLanguage} />;
    case 'smiles':
      return <SmilesBlock smiles={block.smiles} sessionId={sessionId} uiLanguage={uiLanguage} />;
    case 'sequence':
      return <SequenceAlignmentBlock source={block.source} format={block.format} sessionId={sessionId} uiLanguage={uiLanguage} />;
  }
}
