// An answer's Markdown cut into its top-level blocks, so that an answer's
// finished blocks are prepared and drawn once and only the growing tail anew.
// A block starts at a line that follows a blank line, is not indented (an
// indented line after a blank one still belongs to the list item or code
// above it) and lies outside fenced code, display math and the kinds of raw
// HTML that run on over blank lines; a list item after a list stays with it
// (the list, tight or loose, is one). Parsed one by one, the blocks give what
// the whole text gives but for whole-document features (link definitions,
// footnotes), which `documentFeatures` reports; joined, they give the text back
// unchanged.
import { stepFence, type FenceState } from './fences';

const LIST_ITEM = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const MATH_OPENING = /^ {0,3}(\${2,})[^$]*$/;
// The raw HTML blocks that blank lines do not end, with what ends each.
const RAW_HTML: [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:\s|>|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/** What runs on over blank lines at a line, and so keeps a block open. */
type Open = { fence: FenceState } | { math: number } | { html: RegExp } | null;

function stepOpen(open: Open, line: string): Open {
  if (open && 'fence' in open) {
    const next = stepFence(open.fence, line).open;
    return next ? { fence: next } : null;
  }
  if (open && 'math' in open) {
    const closing = /^ {0,3}(\${2,})\s*$/.exec(line);
    return closing && closing[1].length >= open.math ? null : open;
  }
  if (open && 'html' in open) return open.html.test(line) ? null : open;
  const fence = stepFence(null, line).open;
  if (fence) return { fence };
  const math = MATH_OPENING.exec(line);
  if (math) return { math: math[1].length };
  for (const [opening, end] of RAW_HTML) {
    if (!opening.test(line)) continue;
    // The end may lie on the opening line itself, after the opening.
    return end.test(line.slice(line.indexOf('<') + 2)) ? null : { html: end };
  }
  return null;
}

/** Where a split left off: the last block's start and whether a list runs into it. */
interface Resume {
  /** The text the split read: up to the end of its last block's first line. */
  prefix: string;
  /** Where its last block starts. */
  start: number;
  blocks: string[];
  listOpen: boolean;
}

// The splits of the texts last cut: a text that grows is cut again from its last block's start.
// Several, as the answer is cut at several stages of its preparation.
const RESUMES_KEPT = 8;
const resumes: Resume[] = [];

// Compared first, as the texts of one answer's stages mostly differ near where they grow.
const TAIL_CHECK = 256;

/** The longest split whose cut part `text` starts with: its tail compared first, then the whole. */
function resumeFor(text: string): Resume | null {
  let best: Resume | null = null;
  for (const resume of resumes) {
    const length = resume.prefix.length;
    if (length <= (best?.prefix.length ?? -1) || text.length < length) continue;
    // Slices compared with ===, which compares flat strings at memory speed (startsWith walks them).
    const tailStart = Math.max(0, length - TAIL_CHECK);
    if (text.slice(tailStart, length) !== resume.prefix.slice(tailStart)) continue;
    if (text.slice(0, length) === resume.prefix) best = resume;
  }
  return best;
}

/**
 * Cuts `text` from `from`, a block's start (where a list runs into the block when `listOpen`), and
 * pushes its finished blocks to `blocks`: where the last block starts and whether a list runs into it.
 */
function cutBlocks(text: string, from: number, listOpen: boolean, blocks: string[]): { start: number; listOpen: boolean } {
  let start = from;
  let listOpenAtStart = listOpen;
  let open: Open = null;
  let previousBlank = false;
  for (let at = start; at <= text.length; ) {
    const end = text.indexOf('\n', at);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(at, lineEnd);
    const blank = line.trim() === '';
    if (!open && !blank && !/^[ \t]/.test(line)) {
      const item = LIST_ITEM.test(line);
      if (previousBlank && at > start && !(item && listOpen)) {
        blocks.push(text.slice(start, at));
        start = at;
        listOpen = false;
        listOpenAtStart = item;
      }
      if (item) listOpen = true;
      if (at === start) listOpenAtStart = listOpen;
    }
    open = stepOpen(open, line);
    previousBlank = blank && !open;
    if (end < 0) break;
    at = end + 1;
  }
  return { start, listOpen: listOpenAtStart };
}

export function markdownBlocks(text: string): string[] {
  const resume = resumeFor(text);
  const blocks = resume ? resume.blocks.slice() : [];
  const from = resume ? resume.start : 0;
  // Whether a block starts at a line depends on that line: a split is kept for the texts that share
  // its whole lines up to the end of its last block's first line, so the unfinished last line is cut
  // apart ("2" may become "2. more of the list").
  const complete = text.lastIndexOf('\n') + 1;
  let cut = complete > from ? cutBlocks(text.slice(0, complete), from, resume?.listOpen ?? false, blocks) : { start: from, listOpen: resume?.listOpen ?? false };
  const firstLineEnd = text.indexOf('\n', cut.start);
  if (firstLineEnd >= 0 && (cut.start > from || !resume)) {
    if (resumes.length >= RESUMES_KEPT) resumes.shift();
    resumes.push({ prefix: text.slice(0, firstLineEnd + 1), start: cut.start, blocks: blocks.slice(), listOpen: cut.listOpen && cut.start > 0 });
  }
  cut = cutBlocks(text, cut.start, cut.listOpen, blocks);
  blocks.push(text.slice(cut.start));
  return blocks;
}

/**
 * The blocks of a text given as the parts it grows by, without joining it: its finished blocks, and
 * the text from its last block's start, which a later part may continue.
 */
export interface GrowingBlocks {
  finished: string[];
  open: string;
  /** Whether a list runs into the open block. */
  listOpen: boolean;
}

export const newGrowingBlocks = (): GrowingBlocks => ({ finished: [], open: '', listOpen: false });

/** Adds `part` to the text: the blocks it finishes join the finished ones. */
export function growBlocks(growing: GrowingBlocks, part: string): void {
  const text = growing.open + part;
  // An unfinished last line waits for the part that ends it: whether a block starts there depends on it.
  const complete = text.lastIndexOf('\n') + 1;
  const cut = complete === 0 ? { start: 0, listOpen: growing.listOpen } : cutBlocks(text.slice(0, complete), 0, growing.listOpen, growing.finished);
  growing.open = text.slice(cut.start);
  growing.listOpen = cut.listOpen;
}

/** `markdownBlocks` of the text followed by `tail`, which is not added. */
export function blocksWithTail(growing: GrowingBlocks, tail: string): string[] {
  const blocks = growing.finished.slice();
  const text = growing.open + tail;
  const cut = cutBlocks(text, 0, growing.listOpen, blocks);
  blocks.push(text.slice(cut.start));
  return blocks;
}

/** The whole-document features of an answer's blocks. */
export interface DocumentFeatures {
  /** Its link reference definitions, one line each, by their label in lower case. */
  definitions: Map<string, string>;
  /**
   * Whether it holds what only the whole text parses alike: a footnote (footnotes are numbered and
   * gathered at the end) or a definition that runs over more than one line.
   */
  wholeOnly: boolean;
}

const DEFINITION = /^ {0,3}(?:>[ \t]?)*\[((?:[^\]\\[]|\\.)+)\]:(.*)$/;
const ONE_LINE_DESTINATION = /^[ \t]*(?:<[^<>\n]*>|[^\s<][^\s]*)(?:[ \t]+(?:"[^"]*"|'[^']*'|\([^()]*\)))?[ \t]*$/;

/** The whole-document features of `blocks`: line scans of the blocks that may define something, outside code. */
export function documentFeatures(blocks: readonly string[]): DocumentFeatures {
  const definitions = new Map<string, string>();
  let wholeOnly = false;
  for (const block of blocks) {
    if (!block.includes(']:')) continue;
    let open: Open = null;
    // A definition cannot continue a paragraph: it starts the block, or follows a blank line, a heading or another definition.
    let mayStart = true;
    for (const line of block.split('\n')) {
      const definition: RegExpExecArray | null = open || !mayStart ? null : DEFINITION.exec(line);
      if (definition) {
        const label = definition[1].trim().replace(/\s+/g, ' ').toLowerCase();
        if (label.startsWith('^') || !ONE_LINE_DESTINATION.test(definition[2])) wholeOnly = true;
        else if (!definitions.has(label)) definitions.set(label, `[${definition[1]}]:${definition[2]}`);
      }
      open = stepOpen(open, line);
      mayStart = !open && (line.trim() === '' || definition !== null || /^ {0,3}#{1,6}(?:\s|$)/.test(line));
    }
  }
  return { definitions, wholeOnly };
}

/** Whether a block ends inside fenced code, display math or raw HTML. */
function leavesOpen(block: string): boolean {
  let open: Open = null;
  for (const line of block.split('\n')) open = stepOpen(open, line);
  return open !== null;
}

/** A block with the definitions it refers to read after it, so that it links as in the whole text. */
export function withDefinitions(block: string, features: DocumentFeatures): string {
  if (features.definitions.size === 0 || !block.includes('[')) return block;
  const lower = block.toLowerCase();
  const used = [...features.definitions].filter(([label]) => lower.includes(`[${label}]`)).map(([, line]) => line);
  if (used.length === 0 || leavesOpen(block)) return block;
  return `${block.replace(/\n*$/, '')}\n\n${used.join('\n')}\n`;
}
