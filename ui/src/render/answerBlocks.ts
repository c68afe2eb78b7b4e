// The blocks an answer is drawn in, each with what of the renderers' settings
// its drawing reads, so that a block is drawn again only when something it
// reads changed: an answer that ends keeps the drawing of every block without
// a chart, a diagram, an image or a source reference.
import { scanFencedBlocks } from './fencedBlocks';
import { documentFeatures, markdownBlocks, withDefinitions } from './markdownBlocks';
import { detectRichBlock, type PreformattedBlock } from './richBlocks';

export interface BlockReads {
  /** A fence that a chart, diagram, molecule or alignment renderer may take. */
  richFence: boolean;
  /** An image, drawn inline or as a thumbnail. */
  image: boolean;
  /** Inline code or a link with markers, which the source registry may claim. */
  sources: boolean;
}

export interface AnswerBlock {
  /** The block's Markdown, with the link definitions it refers to read after it. */
  content: string;
  /** Lines of the answer before the block. */
  lineOffset: number;
  reads: BlockReads;
}

const ALL_ON = { echarts: true, mermaid: true, smiles: true, msa: true };

function mayRenderRich(block: string): boolean {
  return scanFencedBlocks(block).some((fence) => {
    const [tag = '', ...rest] = fence.info.split(/\s+/);
    const code: PreformattedBlock = {
      classNames: tag ? [`language-${tag}`] : [],
      text: `${fence.code}\n`,
      meta: rest.join(' '),
      startLine: fence.startLine,
    };
    // A molecule's label may stand in the block before: a fence of one printable line may be one.
    const oneLine = fence.code.trim() !== '' && /^[\x20-\x7e]+$/.test(fence.code.trim());
    return oneLine || detectRichBlock(code, block, ALL_ON) !== null;
  });
}

// Per block text: what it reads and its line count. Bounded, as a page may show many answers.
const readsOfBlock = new Map<string, { reads: BlockReads; lines: number }>();
const READS_LIMIT = 4000;

function blockFacts(block: string): { reads: BlockReads; lines: number } {
  let facts = readsOfBlock.get(block);
  if (!facts) {
    if (readsOfBlock.size >= READS_LIMIT) readsOfBlock.clear();
    const fenced = /^ {0,3}(`{3,}|~{3,})/m.test(block);
    facts = {
      reads: {
        richFence: fenced && mayRenderRich(block),
        image: block.includes('!['),
        sources: block.includes('`') || /\[\s*[Ss]\d/.test(block),
      },
      lines: block.split('\n').length - 1,
    };
    readsOfBlock.set(block, facts);
  }
  return facts;
}

/**
 * The blocks of an answer's prepared text, given whole or as its blocks (`markdownBlocks` of it). An answer that only the whole text parses alike
 * (footnotes) is one block once it has ended; while it streams it is drawn in blocks all the same.
 */
export function answerBlocks(content: string | readonly string[], streaming: boolean): AnswerBlock[] {
  const texts = typeof content === 'string' ? markdownBlocks(content) : content;
  const features = documentFeatures(texts);
  if (features.wholeOnly && !streaming) {
    return [{ content: typeof content === 'string' ? content : content.join(''), lineOffset: 0, reads: { richFence: true, image: true, sources: true } }];
  }
  let lineOffset = 0;
  return texts.map((text) => {
    const facts = blockFacts(text);
    const block = { content: withDefinitions(text, features), lineOffset, reads: facts.reads };
    lineOffset += facts.lines;
    return block;
  });
}
