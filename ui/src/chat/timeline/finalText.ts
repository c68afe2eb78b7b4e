import {
  FINAL_TEXT_STEP,
  pushChunk,
  type StreamRenderModel,
  type TextChunk,
  type TimelineItem,
} from './renderModel';

const SOURCES_HEADING =
  /^## (Sources|Source List|Reference|References|来源|引用|参考|参照元)\b/mu;
const LEADING_MARKERS = /^\s*(\[\s*S\d+(\s*[,，]\s*S?\d+)*\s*\]\s*)+/u;
const LINK = /^\[([^\]\n]*)\]\([^)\n]*\)/u;
const PROBE_LENGTH = 48;
const MIN_PROBE = 16;
const MIN_SIMILAR = 160;

interface Canonical {
  text: string;
  // rawIndex[i] is the offset in the raw text of canonical character i.
  rawIndex: number[];
}

// The text reduced to what two renderings of the same answer share: no sources
// appendix, no leading source markers, link texts only, single spaces.
export function canonicalText(raw: string): Canonical {
  const heading = SOURCES_HEADING.exec(raw);
  const end = heading ? heading.index : raw.length;
  let i = 0;
  const lead = LEADING_MARKERS.exec(raw.slice(0, end));
  if (lead) i = lead[0].length;
  const chars: string[] = [];
  const rawIndex: number[] = [];
  const emit = (c: string, at: number) => {
    if (c === ' ' && (chars.length === 0 || chars[chars.length - 1] === ' ')) return;
    chars.push(c);
    rawIndex.push(at);
  };
  while (i < end) {
    const link = raw[i] === '[' ? LINK.exec(raw.slice(i, end)) : null;
    if (link) {
      for (let k = 0; k < link[1].length; k += 1) {
        emit(/\s/u.test(link[1][k]) ? ' ' : link[1][k], i + 1 + k);
      }
      i += link[0].length;
      continue;
    }
    emit(/\s/u.test(raw[i]) ? ' ' : raw[i], i);
    i += 1;
  }
  while (chars.length && chars[chars.length - 1] === ' ') {
    chars.pop();
    rawIndex.pop();
  }
  return { text: chars.join(''), rawIndex };
}

function trigramCounts(text: string): Map<string, number> {
  const counts = new Map<string, number>();
  for (let i = 0; i + 3 <= text.length; i += 1) {
    const gram = text.slice(i, i + 3);
    counts.set(gram, (counts.get(gram) ?? 0) + 1);
  }
  return counts;
}

function dice(a: string, b: string): number {
  const ca = trigramCounts(a);
  const cb = trigramCounts(b);
  let total = 0;
  let shared = 0;
  for (const n of ca.values()) total += n;
  for (const [gram, n] of cb) {
    total += n;
    shared += Math.min(n, ca.get(gram) ?? 0);
  }
  return total === 0 ? 0 : (2 * shared) / total;
}

export function similarCanonical(a: string, b: string): boolean {
  if (!a || !b) return false;
  const shorter = Math.min(a.length, b.length);
  const longer = Math.max(a.length, b.length);
  if (shorter < MIN_SIMILAR) return false;
  if (a.startsWith(b) || b.startsWith(a)) return true;
  return shorter / longer >= 0.9 && dice(a, b) >= 0.98;
}

function chunkOf(model: StreamRenderModel, item: TimelineItem): TextChunk | undefined {
  return item.kind === 'text' ? model.textChunks.find((c) => c.id === item.chunkId) : undefined;
}

function joinedChunkText(model: StreamRenderModel, items: TimelineItem[]): string {
  return items.map((item) => chunkOf(model, item)?.text ?? '').join('');
}

// Largest k < final.length with tail ending in the first k characters of final.
function overlapLength(tail: string, final: string): number {
  for (let k = Math.min(tail.length, final.length - 1); k >= 1; k -= 1) {
    if (tail.endsWith(final.slice(0, k))) return k;
  }
  return 0;
}

function replaceTail(
  model: StreamRenderModel,
  tailStart: number,
  texts: Array<{ text: string; step: number }>,
): void {
  const removed = new Set(
    model.timelineItems.slice(tailStart).flatMap((item) => (item.kind === 'text' ? [item.chunkId] : [])),
  );
  model.timelineItems.splice(tailStart);
  model.textChunks = model.textChunks.filter((c) => !removed.has(c.id));
  for (const { text, step } of texts) pushChunk(model, text, step, 'stable');
}

// Reconciles the streamed chunks with the answer's final text so the answer is shown
// once: appended, substituted for the repeated part, or added after what was streamed.
export function applyFinalTextToStreamRenderModel(
  model: StreamRenderModel,
  finalText: string,
  questionFailed = false,
): void {
  if (!finalText) return;
  if (model.textChunks.length === 0 || model.timelineItems.length === 0) {
    pushChunk(model, finalText, FINAL_TEXT_STEP, 'stable');
    return;
  }
  const all = joinedChunkText(model, model.timelineItems);
  if (all.endsWith(finalText) || all.trimEnd().endsWith(finalText.trim())) return;

  let tailStart = model.timelineItems.length;
  while (tailStart > 0 && model.timelineItems[tailStart - 1].kind === 'text') tailStart -= 1;
  const tailItems = model.timelineItems.slice(tailStart);
  const tail = joinedChunkText(model, tailItems);

  if (tail && !tail.includes(finalText)) {
    const extends_ = finalText.startsWith(tail) ? tail.length : overlapLength(tail, finalText);
    if (extends_ > 0) {
      const lastItem = tailItems[tailItems.length - 1];
      const last = chunkOf(model, lastItem);
      if (last) {
        last.text += finalText.slice(extends_);
        last.state = 'stable';
        return;
      }
    }
  }

  const canonicalTail = canonicalText(tail);
  const canonicalFinal = canonicalText(finalText).text;
  const probe = canonicalFinal.slice(0, PROBE_LENGTH);
  if (probe.length >= MIN_PROBE) {
    let split: number | undefined;
    for (let at = canonicalTail.text.indexOf(probe, 1); at >= 1; at = canonicalTail.text.indexOf(probe, at + 1)) {
      if (similarCanonical(canonicalTail.text.slice(at), canonicalFinal)) split = canonicalTail.rawIndex[at];
    }
    if (split !== undefined) {
      const before = tail.slice(0, split);
      const texts = before.trim() ? [{ text: before, step: FINAL_TEXT_STEP - 1 }] : [];
      texts.push({ text: finalText, step: FINAL_TEXT_STEP });
      replaceTail(model, tailStart, texts);
      return;
    }
  }

  if (similarCanonical(canonicalTail.text, canonicalFinal) || questionFailed) {
    replaceTail(model, tailStart, [{ text: finalText, step: FINAL_TEXT_STEP }]);
    return;
  }
  pushChunk(model, finalText, FINAL_TEXT_STEP, 'stable');
}
