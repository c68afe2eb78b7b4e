import { regExpLiteral } from '../text/regExpText';
import { fencedLines } from './fences';

export type SectionKind = 'sources' | 'verification' | 'search_statistics';

const SECTION_WORDS: Record<SectionKind, string[]> = {
  sources: ['sources', 'source', 'references', 'reference', '来源', '引用', '参考', '参照元'],
  verification: ['verification', '验证', '核验', '検証'],
  search_statistics: ['search traceability', 'search statistics', '检索统计', '检索追溯', '検索統計', '検索追跡'],
};

const HEADING_SHAPE = /^ {0,3}(?:#+\s*)?(?:\*\*)?\s*(.+?)\s*[:：]?\s*(?:\*\*)?\s*[:：]?\s*$/;
const MARKDOWN_HEADING = /^ {0,3}#{1,6}(?:\s|$)/;

// Any line shaped as a section heading, found in one pass over a whole text.
const ANY_SECTION_LINE = new RegExp(
  `^ {0,3}(?:#+\\s*)?(?:\\*\\*)?\\s*(?:${Object.values(SECTION_WORDS).flat().map(regExpLiteral).join('|')})\\s*[:：]?\\s*(?:\\*\\*)?\\s*[:：]?\\s*$`,
  'im',
);

/** Whether any line of the text (fenced or not) is a section heading: a quick test before the line-by-line work. */
export function hasSectionHeading(text: string): boolean {
  return ANY_SECTION_LINE.test(text);
}

/** The kind of a section heading line, or null when the line is none. */
export function sectionKind(line: string): SectionKind | null {
  const match = HEADING_SHAPE.exec(line);
  if (!match) return null;
  const word = match[1].toLowerCase();
  for (const [kind, words] of Object.entries(SECTION_WORDS) as [SectionKind, string[]][]) {
    if (words.includes(word)) return kind;
  }
  return null;
}

/** The line index of the first sources heading outside fences, or -1. */
export function sourcesBlockStart(lines: string[]): number {
  const fenced = fencedLines(lines);
  return lines.findIndex((line, index) => !fenced[index] && sectionKind(line) === 'sources');
}

export function tidyBlankLines(text: string): string {
  return text.replace(/\n{3,}/g, '\n\n').replace(/\s+$/, '');
}

/** The text without its sections of the given kinds (outside fences). */
export function dropSections(text: string, kinds: SectionKind[]): string {
  const lines = text.split(/\r?\n/);
  const fenced = fencedLines(lines);
  const kept: string[] = [];
  let dropping: SectionKind | null = null;
  lines.forEach((line, index) => {
    if (!fenced[index]) {
      const kind = sectionKind(line);
      if (kind && kinds.includes(kind)) {
        dropping = kind;
        return;
      }
      if (dropping && ((kind && kind !== dropping) || MARKDOWN_HEADING.test(line))) dropping = null;
    }
    if (!dropping) kept.push(line);
  });
  return tidyBlankLines(kept.join('\n'));
}
