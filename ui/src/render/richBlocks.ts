/** Which fenced blocks of an answer are drawn as charts, diagrams, molecules or alignments. */
import type { Element } from 'hast';
import { echartsSourcePrefix } from './echartsOption';
import { passesClustalTest, passesFastaTest, sequenceFormatOfTag, type SequenceFormat } from './sequenceAlignment';

/** A pre element with exactly one code child, as the detectors read it. */
export interface PreformattedBlock {
  /** The class list of the code element. */
  classNames: string[];
  /** The code text. */
  text: string;
  /** The info-string rest after the tag. */
  meta: string;
  /** 1-based line of the opening fence in the Markdown text, when known. */
  startLine?: number;
}

function textOf(node: Element): string {
  return node.children.map((child) => (child.type === 'text' ? child.value : child.type === 'element' ? textOf(child) : '')).join('');
}

/** The block of a pre element, or null when it does not hold exactly one code element. */
export function preformattedBlockOf(pre: Element | undefined): PreformattedBlock | null {
  if (!pre || pre.tagName !== 'pre') return null;
  const elements = pre.children.filter((child) => child.type === 'element');
  const code = elements[0];
  if (elements.length !== 1 || code.tagName !== 'code') return null;
  const className = code.properties?.className;
  const classNames = Array.isArray(className) ? className.map(String) : className ? String(className).split(/\s+/) : [];
  const meta = (code.data as { meta?: unknown } | undefined)?.meta;
  return {
    classNames,
    text: textOf(code),
    meta: typeof meta === 'string' ? meta.trim() : '',
    startLine: pre.position?.start.line,
  };
}

const withoutTrailingNewline = (text: string) => text.replace(/\r?\n$/, '');

const ECHARTS_CLASS = 'language-echarts';

export function detectEchartsBlock(block: PreformattedBlock): string | null {
  const tagClass = block.classNames.find((name) => {
    const lower = name.toLowerCase();
    return lower === ECHARTS_CLASS || lower.startsWith(`${ECHARTS_CLASS}{`);
  });
  if (tagClass === undefined) return null;
  const prefix = echartsSourcePrefix(tagClass.slice(ECHARTS_CLASS.length), block.meta);
  return `${prefix}${withoutTrailingNewline(block.text)}`.trim();
}

export function detectMermaidBlock(block: PreformattedBlock): string | null {
  return block.classNames.some((name) => name.toLowerCase() === 'language-mermaid') ? withoutTrailingNewline(block.text) : null;
}

const heading = /^\s{0,3}#{1,6}\s*/;

/** The nearest non-empty line above `line` (1-based) of `markdown`. */
function lineAbove(markdown: string, line: number): string | null {
  const lines = markdown.split(/\r?\n/);
  for (let index = line - 2; index >= 0; index -= 1) {
    if (lines[index].trim() !== '') return lines[index];
  }
  return null;
}

/** `markdown` is the answer's text, or what gives it when a molecule's label is looked for. */
export function detectSmilesBlock(block: PreformattedBlock, markdown: string | (() => string)): string | null {
  const smiles = withoutTrailingNewline(block.text).trim();
  if (smiles === '' || !/^[\x20-\x7e]+$/.test(smiles)) return null;
  if (block.classNames.some((name) => /^language-(smiles|smi)$/i.test(name))) return smiles;
  if (block.startLine === undefined) return null;
  const above = lineAbove(typeof markdown === 'string' ? markdown : markdown(), block.startLine);
  if (above === null) return null;
  const label = above.replace(heading, '').replace(/\*\*/g, '');
  return /\bsmiles\b/i.test(label) ? smiles : null;
}

export interface SequenceBlock {
  format: SequenceFormat;
  source: string;
}

// Control characters other than tab, line feed and carriage return.
const CONTROL = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/;

export function detectSequenceBlock(block: PreformattedBlock): SequenceBlock | null {
  const source = withoutTrailingNewline(block.text).trim();
  if (source === '' || CONTROL.test(source)) return null;
  const languageClass = block.classNames.find((name) => name.toLowerCase().startsWith('language-'));
  const tagged = languageClass ? sequenceFormatOfTag(languageClass.slice('language-'.length)) : null;
  if (tagged === 'fasta') return passesFastaTest(source) ? { format: 'fasta', source } : null;
  if (tagged === 'clustal') return passesClustalTest(source) ? { format: 'clustal', source } : null;
  return passesClustalTest(source) ? { format: 'clustal', source } : null;
}

export type RichBlock =
  | { kind: 'echarts'; source: string }
  | { kind: 'mermaid'; source: string }
  | { kind: 'smiles'; smiles: string }
  | { kind: 'sequence'; format: SequenceFormat; source: string };

export interface RichBlockSwitches {
  echarts: boolean;
  mermaid: boolean;
  smiles: boolean;
  msa: boolean;
}

/** The first renderer, in the fixed order, whose switch is on and that takes the block. */
export function detectRichBlock(block: PreformattedBlock, markdown: string | (() => string), switches: RichBlockSwitches): RichBlock | null {
  if (switches.echarts) {
    const source = detectEchartsBlock(block);
    if (source !== null) return { kind: 'echarts', source };
  }
  if (switches.mermaid) {
    const source = detectMermaidBlock(block);
    if (source !== null) return { kind: 'mermaid', source };
  }
  if (switches.smiles) {
    const smiles = detectSmilesBlock(block, markdown);
    if (smiles !== null) return { kind: 'smiles', smiles };
  }
  if (switches.msa) {
    const sequence = detectSequenceBlock(block);
    if (sequence !== null) return { kind: 'sequence', ...sequence };
  }
  return null;
}
