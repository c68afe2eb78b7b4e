import { fenceOpening } from './fences';

/** One fenced block of a Markdown text as the raw scan finds it. */
export interface FencedBlock {
  /** The lines between the fences, joined by newlines. */
  code: string;
  /** The trimmed text after the opening fence. */
  info: string;
  /** The opening marker, say "```" or "~~~~". */
  fence: string;
  /** 1-based line of the opening fence. */
  startLine: number;
  /** 1-based line of the closing fence, or of the last line for an unclosed block. */
  endLine: number;
  isClosed: boolean;
}

const CLOSING_FENCE = /^ {0,3}(`+|~+)\s*$/;

/** Every fenced block of `text`, including a last one left unclosed. */
export function scanFencedBlocks(text: string): FencedBlock[] {
  const lines = text.split(/\r?\n/);
  const blocks: FencedBlock[] = [];
  let open: { fence: string; info: string; startLine: number; code: string[] } | null = null;
  lines.forEach((line, index) => {
    if (open) {
      const closing = CLOSING_FENCE.exec(line);
      if (closing && closing[1][0] === open.fence[0] && closing[1].length >= open.fence.length) {
        blocks.push({ code: open.code.join('\n'), info: open.info, fence: open.fence, startLine: open.startLine, endLine: index + 1, isClosed: true });
        open = null;
      } else {
        open.code.push(line);
      }
      return;
    }
    const opening = fenceOpening(line);
    if (!opening) return;
    const marker = opening.char.repeat(opening.length);
    const info = line.slice(line.indexOf(marker) + marker.length).trim();
    // A backtick fence cannot carry a backtick in its info string.
    if (opening.char === '`' && info.includes('`')) return;
    open = { fence: marker, info, startLine: index + 1, code: [] };
  });
  if (open !== null) {
    const last: { fence: string; info: string; startLine: number; code: string[] } = open;
    blocks.push({ code: last.code.join('\n'), info: last.info, fence: last.fence, startLine: last.startLine, endLine: lines.length, isClosed: false });
  }
  return blocks;
}

export type FencedKind = 'echarts' | 'mermaid';

/**
 * The unclosed blocks tagged echarts (the first word "echarts" or one starting "echarts{",
 * the glued JSON counting as code) or mermaid (the first word "mermaid").
 */
export function unclosedFencedBlocks(blocks: FencedBlock[], kind: FencedKind): FencedBlock[] {
  return blocks
    .filter((block) => !block.isClosed)
    .flatMap((block) => {
      const word = block.info.split(/\s/, 1)[0] ?? '';
      const lower = word.toLowerCase();
      if (kind === 'mermaid') return lower === 'mermaid' ? [block] : [];
      if (lower === 'echarts') return [block];
      if (lower.startsWith('echarts{')) return [{ ...block, code: `${block.info.slice('echarts'.length)}\n${block.code}` }];
      return [];
    });
}

/** A block's code on one line for a log entry: white space collapsed, cut to 200 characters. */
export function codePreview(code: string): string {
  const collapsed = code.replace(/\s+/g, ' ').trim();
  return collapsed.length > 200 ? `${collapsed.slice(0, 200)}...` : collapsed;
}
