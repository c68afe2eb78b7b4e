import { fencedLines } from './fences';
import type { ImageAssetMap } from './imageSources';
import { rewriteMarkdownImages } from './imageMarkdown';
import { fenceTextArt, fixHeadingSpacing, repairModelMarkdown } from './markdownRepair';
import { dropSections, sourcesBlockStart, tidyBlankLines } from './sections';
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

function renumberLists(text: string): string {
  let counter = 0;
  let continuing = false;
  return text.split('\n').map((line) => {
    const item = NUMBERED.exec(line);
    if (item) {
      counter = continuing ? counter + 1 : 1;
      continuing = true;
      return `${item[1]}${counter}.${item[3]}${line.slice(item[0].length)}`;
    }
    if (/^\s*#{1,6}\s/.test(line)) {
      counter = 0;
      continuing = false;
    } else if (!(line.trim() === '' || /^\s*[-*+]\s/.test(line))) {
      continuing = false;
    }
    return line;
  }).join('\n');
}

/** The display text of an answer for one display variant. */
export function prepareAssistantText(text: string, options: TextPreparationOptions = {}): string {
  if (text === '') return '';
  const variant = options.variant ?? 'message';
  const hidden = new Set(options.hiddenIntermediateIds ?? []);
  let current = repairModelMarkdown(text);
  if (options.showSourceCards || (variant === 'streaming' && sourcesBlockAllIntermediate(current))) {
    current = withoutSourcesBlock(current);
  }
  if (options.hideAppendixSections) current = dropSections(current, ['sources', 'verification', 'search_statistics']);
  if (hidden.size > 0) current = removeHiddenMarkers(current, hidden);
  if (variant === 'streaming') {
    current = renumberLists(current);
    const visible = findMarkerGroups(current).some((group) => group.ids.some((id) => !hidden.has(id)));
    if (!visible) current = dropSections(current, ['verification']);
  }
  const prepared = normalizeMarkdownForRender(current, options.imageAssetMap).trim();
  return prepared === '' ? current.trim() : prepared;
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
