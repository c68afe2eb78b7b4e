import { pushChunk, type StreamRenderModel } from './renderModel';

type LineKind = 'blank' | 'quote' | 'heading' | 'rule' | 'marker' | 'list' | 'table' | 'paragraph';

const SPLITTING_KINDS = new Set<LineKind>(['quote', 'table', 'heading', 'rule', 'marker']);

interface Line {
  text: string;
  start: number;
  // Offset just after the line's newline; undefined for an unterminated last line.
  end?: number;
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let start = 0;
  while (start <= text.length) {
    const nl = text.indexOf('\n', start);
    if (nl < 0) {
      if (start < text.length) lines.push({ text: text.slice(start), start });
      break;
    }
    lines.push({ text: text.slice(start, nl), start, end: nl + 1 });
    start = nl + 1;
  }
  return lines;
}

function fenceMarker(line: string): string | undefined {
  const m = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
  return m ? m[1][0] : undefined;
}

const isBlank = (line: string) => line.trim() === '';
const isQuote = (line: string) => line.trimStart().startsWith('>');
const isHeading = (line: string) => /^\s{0,3}#{1,6}(\s|$)/.test(line);
const isRule = (line: string) => /^\s{0,3}([-*_])(\s*\1){2,}\s*$/.test(line);
const isMarkerLine = (line: string) => /^\s*(\[[^[\]\n]+\]\s*)+$/.test(line);
const isListItem = (line: string) => /^\s*([-*+]|\d+[.)])\s/.test(line);
const hasPipe = (line: string) => /(^|[^\\])\|/.test(line);
const isDelimiterRow = (line: string) =>
  hasPipe(line) && /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/.test(line);

function couldBeTableLine(line: string): boolean {
  return (
    hasPipe(line) &&
    !fenceMarker(line) &&
    !isQuote(line) &&
    !isHeading(line) &&
    !isRule(line) &&
    !isListItem(line) &&
    !isMarkerLine(line)
  );
}

function baseKind(line: string): LineKind {
  if (isBlank(line)) return 'blank';
  if (isQuote(line)) return 'quote';
  if (isHeading(line)) return 'heading';
  if (isRule(line)) return 'rule';
  if (isMarkerLine(line)) return 'marker';
  if (isListItem(line)) return 'list';
  return 'paragraph';
}

// Offsets after which a finished block ends, in increasing order.
function blockBoundaries(text: string): number[] {
  const lines = splitLines(text);
  const boundaries: number[] = [];
  let fence: string | undefined;
  let previous: LineKind | undefined;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (fence) {
      const marker = fenceMarker(line.text);
      if (marker === fence) {
        fence = undefined;
        previous = undefined;
        if (line.end !== undefined) boundaries.push(line.end);
      }
      continue;
    }
    const opened = fenceMarker(line.text);
    if (opened) {
      if (previous && SPLITTING_KINDS.has(previous)) boundaries.push(line.start);
      fence = opened;
      previous = undefined;
      continue;
    }
    let kind = baseKind(line.text);
    if (kind === 'paragraph' && couldBeTableLine(line.text)) {
      const next = lines[i + 1]?.text;
      if (previous === 'table' || (next !== undefined && isDelimiterRow(next))) kind = 'table';
    }
    // A partial last line may still change kind, so only finished lines decide.
    if (line.end !== undefined && previous && previous !== kind && SPLITTING_KINDS.has(previous)) {
      boundaries.push(line.start);
    }
    if (kind === 'blank' && line.end !== undefined) boundaries.push(line.end);
    previous = kind;
  }
  return boundaries;
}

export function lastSafeBoundary(text: string): number | undefined {
  const candidates = blockBoundaries(text).filter((b) => b > 0);
  return candidates.length ? candidates[candidates.length - 1] : undefined;
}

// Appends a streamed text delta: a new active chunk starts when there is none or the
// last one is stable; the active chunk is then split at its last safe boundary so the
// finished blocks before it stay stable.
export function appendTextDeltaToChunks(
  model: StreamRenderModel,
  delta: string,
  step: number,
): void {
  const last = model.textChunks[model.textChunks.length - 1];
  let active = last && last.state === 'active' ? last : undefined;
  if (!active) {
    active = pushChunk(model, delta, step, 'active');
  } else {
    active.text += delta;
    active.step = step;
  }
  const cut = lastSafeBoundary(active.text);
  if (cut === undefined) return;
  const rest = active.text.slice(cut);
  active.text = active.text.slice(0, cut);
  active.state = 'stable';
  if (rest) pushChunk(model, rest, step, 'active');
}

export function finalizeActiveTextChunks(model: StreamRenderModel): void {
  for (const chunk of model.textChunks) chunk.state = 'stable';
}
