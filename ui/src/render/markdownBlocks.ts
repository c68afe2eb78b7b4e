// An answer's Markdown cut into its top-level blocks, so that a streaming
// answer's finished blocks are prepared and drawn once and only the growing
// tail anew. A block starts at a line that follows a blank line, is not
// indented (an indented line after a blank one still belongs to the list item
// or code above it) and lies outside fenced code; the blocks joined give the
// text back unchanged.
import { stepFence, type FenceState } from './fences';

export function markdownBlocks(text: string): string[] {
  const blocks: string[] = [];
  let start = 0;
  let open: FenceState | null = null;
  let previousBlank = false;
  for (let at = 0; at <= text.length; ) {
    const end = text.indexOf('\n', at);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(at, lineEnd);
    const blank = line.trim() === '';
    if (!open && previousBlank && !blank && !/^[ \t]/.test(line) && at > start) {
      blocks.push(text.slice(start, at));
      start = at;
    }
    open = stepFence(open, line).open;
    previousBlank = blank && !open;
    if (end < 0) break;
    at = end + 1;
  }
  blocks.push(text.slice(start));
  return blocks;
}
