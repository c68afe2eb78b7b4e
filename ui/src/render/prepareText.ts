import { fencedLines } from './fences';
import type { ImageAssetMap } from './imageSources';
import { rewriteMarkdownImages } from './imageMarkdown';
import { fenceTextArt, fixHeadingSpacing, repairModelMarkdown } from './markdownRepair';
import { blocksWithTail, growBlocks, markdownBlocks, newGrowingBlocks, type GrowingBlocks } from './markdownBlocks';
import { hasVisibleText } from '../text/blank';
import { dropSections, hasSectionHeading, sourcesBlockStart, tidyBlankLines } from './sections';
import type { UiLanguage } from '../i18n/types';
import {
  findMarkerGroups, isIntermediateSource, listAnswerSources, MARKER_GROUP, markerGroupIds, parseSourceEntries, type AnswerSource,
} from './sourceMarkers';

export type DisplayVariant = 'message' | 'streaming';

export interface TextPreparationOptions {
  showSourceCards?: boolean;
  hiddenIntermediateIds?: string[];
  imageAssetMap?: ImageAssetMap;
  hideAppendixSections?: boolean;
  variant?: DisplayVariant;
}

/** The Markdown repair pipeline: layout repair, heading spacing, text drawings, image references. */
export function normalizeMarkdownForRender(text: string, imageAssetMap: ImageAssetMap = new Map()): string {
  return rewriteMarkdownImages(fenceTextArt(fixHeadingSpacing(repairModelMarkdown(text))), imageAssetMap);
}

function withoutSourcesBlock(text: string): string {
  const lines = text.split('\n');
  const start = sourcesBlockStart(lines);
  return start < 0 ? text : tidyBlankLines(lines.slice(0, start).join('\n'));
}

function sourcesBlockAllIntermediate(text: string): boolean {
  const lines = text.split('\n');
  const start = sourcesBlockStart(lines);
  if (start < 0) return false;
  const entries = [...parseSourceEntries(lines.slice(start).join('\n')).values()].filter((entry) => entry.fromList);
  return entries.length > 0 && entries.every(isIntermediateSource);
}

/** Hidden ids removed from marker groups and the lines tidied; fenced code is left as written. */
function removeHiddenMarkers(text: string, hidden: Set<string>): string {
  const lines = text.split('\n');
  const fenced = fencedLines(lines);
  const kept: string[] = [];
  lines.forEach((line, index) => {
    if (fenced[index]) {
      kept.push(line);
      return;
    }
    const rewritten = line.replace(MARKER_GROUP, (group, inner: string) => {
      const ids = markerGroupIds(inner);
      if (ids.length === 0) return group;
      const left = ids.filter((id) => !hidden.has(id));
      return left.length ? `[${left.join(',')}]` : '';
    });
    if (rewritten === line) {
      kept.push(line);
      return;
    }
    const indent = /^\s*/.exec(rewritten)![0];
    const body = rewritten.slice(indent.length).replace(/\(\s*\)/g, '').replace(/\s{2,}/g, ' ').trimEnd();
    if (/^([-*+]|\d+\.)?$/.test(body)) return;
    kept.push(indent + body);
  });
  return kept.join('\n').replace(/\n{3,}/g, '\n\n');
}

const NUMBERED = /^( {0,3})(\d+)\.(\s)/;

/** Where the list numbering stands after a line. */
interface Numbering {
  counter: number;
  continuing: boolean;
}

/** Numbers the numbered items of the text's lines on from `numbering`, which it leaves after its last line. */
function renumberLines(text: string, numbering: Numbering): string {
  return text.split('\n').map((line) => {
    const item = NUMBERED.exec(line);
    if (item) {
      numbering.counter = numbering.continuing ? numbering.counter + 1 : 1;
      numbering.continuing = true;
      return `${item[1]}${numbering.counter}.${item[3]}${line.slice(item[0].length)}`;
    }
    if (/^\s*#{1,6}\s/.test(line)) {
      numbering.counter = 0;
      numbering.continuing = false;
    } else if (!(line.trim() === '' || /^\s*[-*+]\s/.test(line))) {
      numbering.continuing = false;
    }
    return line;
  }).join('\n');
}

const renumberLists = (text: string) => renumberLines(text, { counter: 0, continuing: false });

// The repair steps work line by line, or on runs between blank lines, so a streaming answer's finished
// blocks keep their result: each block is repaired once, however often the text grows. Bounded, as a
// page may stream many answers.
const BLOCK_CACHE_LIMIT = 4000;
const repairedBlocks = new Map<string, string>();
const normalizedBlocks = new WeakMap<ImageAssetMap, Map<string, string>>();
const NO_ASSETS: ImageAssetMap = new Map();

function cached(cache: Map<string, string>, block: string, make: (block: string) => string): string {
  let done = cache.get(block);
  if (done === undefined) {
    if (cache.size >= BLOCK_CACHE_LIMIT) cache.clear();
    done = make(block);
    cache.set(block, done);
  }
  return done;
}

function byBlocks(text: string, cache: Map<string, string>, make: (block: string) => string): string {
  return markdownBlocks(text).map((block) => cached(cache, block, make)).join('');
}

// A fence marker after other text on its line ("## Results```python"): the repair moves it to a line
// of its own, and the fence it opens may close blocks later, which block-by-block repair cannot see.
function hasGluedFence(text: string): boolean {
  for (const marker of ['```', '~~~']) {
    for (let at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.length)) {
      if (text.slice(text.lastIndexOf('\n', at - 1) + 1, at).trim() !== '') return true;
    }
  }
  return false;
}

/**
 * The display text of an answer for one display variant. An answer is repaired and normalised block by
 * block, each block once however often the answer is prepared: the same text as the whole-text steps
 * give, but for a fence glued to the text before it, whose fence may close only in a later block: a
 * finished answer with one is prepared whole. The section steps run only when a line looks like a
 * section heading while streaming. It keeps nothing from one call to the next: what
 * `prepareAssistantText` gives for a streaming answer it gives too.
 */
export function prepareAssistantTextWhole(text: string, options: TextPreparationOptions = {}): string {
  if (text === '') return '';
  const variant = options.variant ?? 'message';
  const streaming = variant === 'streaming';
  const blockwise = streaming || !hasGluedFence(text);
  const hidden = new Set(options.hiddenIntermediateIds ?? []);
  let current = blockwise ? byBlocks(text, repairedBlocks, repairModelMarkdown) : repairModelMarkdown(text);
  const sections = !streaming || hasSectionHeading(current);
  if (sections && (options.showSourceCards || (streaming && sourcesBlockAllIntermediate(current)))) {
    current = withoutSourcesBlock(current);
  }
  if (sections && options.hideAppendixSections) current = dropSections(current, ['sources', 'verification', 'search_statistics']);
  if (hidden.size > 0) current = removeHiddenMarkers(current, hidden);
  if (streaming) {
    current = renumberLists(current);
    if (sections && !findMarkerGroups(current).some((group) => group.ids.some((id) => !hidden.has(id)))) {
      current = dropSections(current, ['verification']);
    }
  }
  const assets = options.imageAssetMap ?? NO_ASSETS;
  let prepared: string;
  if (blockwise) {
    let cache = normalizedBlocks.get(assets);
    if (!cache) normalizedBlocks.set(assets, (cache = new Map()));
    prepared = byBlocks(current, cache, (block) => normalizeMarkdownForRender(block, assets)).trim();
  } else {
    prepared = normalizeMarkdownForRender(current, assets).trim();
  }
  return prepared === '' ? current.trim() : prepared;
}

// A streaming answer is prepared again on every piece. Without a section heading or hidden ids its
// steps before the normalisation work line by line, so they keep what they made of the answer's
// finished blocks: each finished block is repaired, looked at for a section heading and renumbered
// once, and normalised once; what the drawing is given, the blocks of the prepared text, is cut from
// the kept blocks and what follows them, so that no stage joins or copies the whole text. The kept
// state is checked against the text's blocks on every call, so another answer, or a text that changed
// before its end, starts it afresh.
interface KeptRepair {
  /** The answer's finished blocks taken so far, as `markdownBlocks` gave them. */
  blocks: string[];
  /** Whether a line of their repaired text is shaped as a section heading. */
  heading: boolean;
  /** The numbering after their repaired text. */
  numbering: Numbering;
  /** The blocks of their repaired text, renumbered. */
  renumbered: GrowingBlocks;
}

interface KeptNormalized {
  /** The renumbered blocks it follows. */
  source: GrowingBlocks;
  /** How many of the renumbered text's finished blocks are normalised into `prepared`. */
  count: number;
  /** The blocks of their normalised text, leading white space left out, as the prepared text starts. */
  prepared: GrowingBlocks;
  assets: ImageAssetMap;
}

const newKeptRepair = (): KeptRepair => ({ blocks: [], heading: false, numbering: { counter: 0, continuing: false }, renumbered: newGrowingBlocks() });
let keptRepair = newKeptRepair();
let keptNormalized: KeptNormalized = { source: keptRepair.renumbered, count: 0, prepared: newGrowingBlocks(), assets: NO_ASSETS };

/** Whether `blocks` starts with the kept blocks and goes on past them. */
function startsWithKept(kept: string[], blocks: string[]): boolean {
  if (kept.length >= blocks.length) return false;
  for (let i = kept.length - 1; i >= 0; i -= 1) if (kept[i] !== blocks[i]) return false;
  return true;
}

const isEmpty = (growing: GrowingBlocks) => growing.finished.length === 0 && growing.open === '';

/**
 * The blocks of a streaming answer's display text (`markdownBlocks` of what `prepareAssistantTextWhole`
 * gives) from the kept state, or null when its steps need the whole text.
 */
function prepareStreamingBlocks(text: string, assets: ImageAssetMap): string[] | null {
  const blocks = markdownBlocks(text);
  if (!startsWithKept(keptRepair.blocks, blocks)) keptRepair = newKeptRepair();
  for (let i = keptRepair.blocks.length; i < blocks.length - 1; i += 1) {
    const repaired = cached(repairedBlocks, blocks[i], repairModelMarkdown);
    // The line steps resume only at a line's start.
    if (!repaired.endsWith('\n')) break;
    keptRepair.blocks.push(blocks[i]);
    keptRepair.heading ||= hasSectionHeading(repaired);
    growBlocks(keptRepair.renumbered, renumberLines(repaired, keptRepair.numbering));
  }
  let tail = '';
  for (let i = keptRepair.blocks.length; i < blocks.length; i += 1) tail += cached(repairedBlocks, blocks[i], repairModelMarkdown);
  if (keptRepair.heading || hasSectionHeading(tail)) return null;
  const renumbered = keptRepair.renumbered;
  const renumberedBlocks = blocksWithTail(renumbered, renumberLines(tail, { ...keptRepair.numbering }));

  let cache = normalizedBlocks.get(assets);
  if (!cache) normalizedBlocks.set(assets, (cache = new Map()));
  const normalize = (block: string) => cached(cache, block, (b) => normalizeMarkdownForRender(b, assets));
  if (keptNormalized.source !== renumbered || keptNormalized.assets !== assets) {
    keptNormalized = { source: renumbered, count: 0, prepared: newGrowingBlocks(), assets };
  }
  const prepared = keptNormalized.prepared;
  for (; keptNormalized.count < renumbered.finished.length; keptNormalized.count += 1) {
    const normalized = normalize(renumbered.finished[keptNormalized.count]);
    growBlocks(prepared, isEmpty(prepared) ? normalized.trimStart() : normalized);
  }
  let last = '';
  for (let i = renumbered.finished.length; i < renumberedBlocks.length; i += 1) last += normalize(renumberedBlocks[i]);
  if (isEmpty(prepared)) last = last.trimStart();
  // The prepared text ends where its last visible character does: past the tail, the whole text is needed.
  if (!hasVisibleText(last)) return null;
  return blocksWithTail(prepared, last.trimEnd());
}

// A finished answer's turn is drawn again on every render while its drawing is pending, and a key
// typed meanwhile starts that drawing over: the last finished answer's display text is kept, so a
// 200 KB answer is not split and prepared again on each of those renders.
let keptFinished: { text: string; options: string; assets: ImageAssetMap; prepared: string } | null = null;

function finishedOptionsKey(options: TextPreparationOptions): string {
  const { variant = 'message', showSourceCards = false, hideAppendixSections = false, hiddenIntermediateIds = [] } = options;
  return JSON.stringify([variant, showSourceCards, hideAppendixSections, hiddenIntermediateIds]);
}

/** The display text of an answer for one display variant: what `prepareAssistantTextWhole` gives. */
export function prepareAssistantText(text: string, options: TextPreparationOptions = {}): string {
  if (options.variant === 'streaming') return prepareAssistantBlocks(text, options).join('');
  const key = finishedOptionsKey(options);
  const assets = options.imageAssetMap ?? NO_ASSETS;
  const kept = keptFinished;
  if (kept !== null && kept.text === text && kept.options === key && kept.assets === assets) return kept.prepared;
  const prepared = prepareAssistantBlocks(text, options).join('');
  keptFinished = { text, options: key, assets, prepared };
  return prepared;
}

/** `markdownBlocks` of the display text `prepareAssistantText` gives, a streaming answer's cut from the kept state. */
export function prepareAssistantBlocks(text: string, options: TextPreparationOptions = {}): string[] {
  if (text !== '' && options.variant === 'streaming' && (options.hiddenIntermediateIds ?? []).length === 0) {
    const prepared = prepareStreamingBlocks(text, options.imageAssetMap ?? NO_ASSETS);
    if (prepared !== null) return prepared;
  }
  return markdownBlocks(prepareAssistantTextWhole(text, options));
}

/** A finished answer: its visible sources and its text without the internal markers. */
export function prepareFinishedAnswer(
  text: string,
  lang: UiLanguage,
  imageAssetMap?: ImageAssetMap,
): { text: string; visibleSources: AnswerSource[] } {
  const sources = listAnswerSources(text, lang);
  const visibleSources = sources.filter((source) => !source.isIntermediate);
  const prepared = prepareAssistantText(text, {
    variant: 'message',
    showSourceCards: visibleSources.length > 0,
    hiddenIntermediateIds: sources.filter((source) => source.isIntermediate).map((source) => source.id),
    imageAssetMap,
  });
  return { text: prepared, visibleSources };
}
