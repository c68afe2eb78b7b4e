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
  prefix: string;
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

export function markdownBlocks(text: string): string[] {
  const resume = resumeFor(text);
  const blocks = resume ? resume.blocks.slice() : [];
  let start = resume ? resume.prefix.length : 0;
  let listOpen = resume?.listOpen ?? false;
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
  if (start > (resume?.prefix.length ?? 0) || !resume) {
    if (resumes.length >= RESUMES_KEPT) resumes.shift();
    resumes.push({ prefix: text.slice(0, start), blocks: blocks.slice(), listOpen: listOpenAtStart && start > 0 });
  }
  blocks.push(text.slice(start));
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
export function documentFeatures(blocks: string[]): DocumentFeatures {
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
