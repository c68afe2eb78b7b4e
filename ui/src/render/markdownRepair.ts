import { stepFence, type FenceState } from './fences';

const CJK = '\\u3400-\\u9fff';
const HEADING = /^( {0,3})(#{1,6})(?!#)\s*(.*)$/;
const NUMBER_MARK = /^(\d+[.、．])(?!\d)\s*/;
const DELIMITER_CELL = '\\s*:?-+:?\\s*';
const DELIMITER_ROW = new RegExp(`^\\s*\\|?${DELIMITER_CELL}(\\|${DELIMITER_CELL})*\\|?\\s*$`);

/** A table delimiter row: cells of one or more "-" with optional alignment colons. */
function isTableDelimiterRow(line: string): boolean {
  // Without a pipe a row of dashes alone underlines a heading; a colon makes it a delimiter row.
  return DELIMITER_ROW.test(line) && /[|:]/.test(line);
}

interface Heading {
  indent: string;
  hashes: string;
  text: string;
}

function parseHeading(line: string): Heading | null {
  const match = HEADING.exec(line);
  if (!match || match[3].trim() === '') return null;
  return { indent: match[1], hashes: match[2], text: match[3].trim() };
}

/** A heading written with one space after its "#" run and after a leading number mark. */
function headingLine(hashes: string, text: string): string {
  return `${hashes} ${text.trim().replace(NUMBER_MARK, (_m, mark: string) => `${mark} `)}`.trimEnd();
}

function splitTrailingRule(text: string): { body: string; rule: boolean } {
  const trimmed = text.trimEnd();
  return trimmed.endsWith('---') && trimmed !== '---'
    ? { body: trimmed.slice(0, -3).trimEnd(), rule: true }
    : { body: trimmed, rule: false };
}

const withRule = (lines: string[], rule: boolean) => (rule ? [...lines, '', '---'] : lines);

// ---- inline list items

interface ItemSplit {
  before: string;
  items: string[];
}

function numberedStarts(text: string, inHeading: boolean): number[] {
  const pattern = inHeading
    ? new RegExp(`(?<!\\d)\\d+\\.(?:\\s+|(?=[${CJK}*\`]))`, 'g')
    : /(?<!\d)\d+\.\s+/g;
  return [...text.matchAll(pattern)].map((m) => m.index);
}

function dashStarts(text: string): number[] {
  const starts: number[] = [];
  for (const match of text.matchAll(new RegExp(`-(?=[${CJK}]|\\s)`, 'g'))) {
    const at = match.index;
    const afterSpace = /^-\s+\*\*/.test(text.slice(at));
    const cjk = new RegExp(`^-[${CJK}]`).test(text.slice(at));
    if (cjk || at === 0 || afterSpace) starts.push(at);
  }
  return starts;
}

function itemsAt(text: string, starts: number[], kind: 'number' | 'dash'): ItemSplit {
  const items = starts.map((start, i) => {
    const raw = text.slice(start, starts[i + 1] ?? text.length).trim();
    if (kind === 'number') {
      const m = /^(\d+)\.\s*(.*)$/s.exec(raw)!;
      return `${m[1]}. ${m[2].trim()}`;
    }
    return `- ${raw.slice(1).trim()}`;
  });
  return { before: text.slice(0, starts[0]).trimEnd(), items };
}

function inlineList(text: string, kind: 'number' | 'dash', inHeading: boolean, fromFirst: boolean): ItemSplit | null {
  const starts = (kind === 'number' ? numberedStarts(text, inHeading) : dashStarts(text)).filter((at) => (fromFirst ? true : at > 0));
  if (starts.length === 0 || (fromFirst && starts[0] !== 0)) return null;
  return itemsAt(text, starts, kind);
}

// ---- glued headings

const GLUE_FORBIDDEN_BEFORE = /[\sA-Za-z0-9_/%?&=.+-]/;

function endsInsideAddress(before: string): boolean {
  return /(https?:\/\/|www\.)\S*$/.test(before);
}

/** The index of the first glued heading ("##" run inside a text), or -1. */
function gluedHeadingAt(text: string, from = 1): number {
  for (const match of text.matchAll(/#{2,6}(?!#)/g)) {
    const at = match.index;
    if (at < from) continue;
    if (at > 0 && text[at - 1] === '#') continue;
    const before = text.slice(0, at);
    if (before.trim() === '' || GLUE_FORBIDDEN_BEFORE.test(text[at - 1]) || endsInsideAddress(before)) continue;
    if (parseHeading(text.slice(at))) return at;
  }
  return -1;
}

// ---- the rules

const BOLD_LABEL = /\*\*[^*]{1,32}\*\*[:：]/g;

function ruleFence(h: Heading, rest: string[]): { lines: string[]; fence: FenceState } | null {
  const match = /(`{3,}|~{3,})/.exec(h.text);
  if (!match || match.index === 0) return null;
  const fence = { char: match[1][0], length: match[1].length };
  const closes = rest.some((line) => {
    const m = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(line);
    return !!m && m[1][0] === fence.char && m[1].length >= fence.length;
  });
  if (!closes) return null;
  return { lines: [headingLine(h.hashes, h.text.slice(0, match.index)), h.text.slice(match.index)], fence };
}

function ruleBoldLabels(h: Heading): string[] | null {
  const { body, rule } = splitTrailingRule(h.text);
  const labels = [...body.matchAll(BOLD_LABEL)].filter((m) => m.index > 0);
  if (labels.length === 0 || (labels.length < 2 && !rule)) return null;
  const first = labels[0].index;
  const listBefore = numberedStarts(body.slice(0, first + 1), true).length > 0 || dashStarts(body.slice(0, first + 1)).some((at) => at > 0);
  if (listBefore) return null;
  const segments = labels.map((m, i) => body.slice(m.index, labels[i + 1]?.index ?? body.length).trim().replace(/\s*\|\s*$/, ''));
  const lines = segments.map((segment, i) => (i < segments.length - 1 ? `${segment}  ` : segment));
  return withRule([headingLine(h.hashes, body.slice(0, first)), '', ...lines], rule);
}

function ruleTrailingBoldLabel(h: Heading): string[] | null {
  const match = /\*\*([^*]{1,80}[:：])\*\*\s*$/.exec(h.text);
  if (!match || match.index === 0) return null;
  return [headingLine(h.hashes, h.text.slice(0, match.index)), '', match[0].trim()];
}

function ruleGlued(h: Heading): string[] | null {
  const at = gluedHeadingAt(h.text);
  if (at < 0) return null;
  const glued = parseHeading(h.text.slice(at))!;
  return [headingLine(h.hashes, h.text.slice(0, at)), '', headingLine(glued.hashes, glued.text)];
}

function ruleHeadingList(h: Heading): string[] | null {
  const { body, rule } = splitTrailingRule(h.text);
  const numbered = inlineList(body, 'number', true, false);
  if (numbered && numbered.before.trim() !== '') return withRule([headingLine(h.hashes, numbered.before), '', ...numbered.items], rule);
  const dashed = inlineList(body, 'dash', true, false);
  if (dashed && dashed.before.trim() !== '' && (dashed.items.length >= 2 || rule)) {
    return withRule([headingLine(h.hashes, dashed.before), '', ...dashed.items], rule);
  }
  return null;
}

const visibleLength = (text: string) => [...text.replace(/[*_`~#[\]()]/g, '')].length;
const hasCjk = (text: string) => new RegExp(`[${CJK}]`).test(text);
const SPLIT_WORDS = new RegExp(
  `在(?=[${CJK}(（])|通过(?=[0-9一二三四五六七八九十两])|采用(?=[${CJK}(（])|(?:基于|根据|围绕|结合)(?=[${CJK}A-Za-z0-9(（])` +
    `|[0-9一二三四五六七八九十两百]+[个组项条类种份次](?=[${CJK}A-Za-z0-9(（])`,
  'g',
);

/** A sentence end followed by a short CJK label with a colon starts a new paragraph. */
function breakBeforeLabels(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i += 1) {
    out += text[i];
    if (!'。！？!?'.includes(text[i])) continue;
    const label = /^[^\s。！？!?:：]{1,17}[:：]/.exec(text.slice(i + 1));
    if (label && label[0].length >= 2 && hasCjk(label[0])) out += '\n\n';
  }
  return out;
}

function ruleRunOnNumbered(h: Heading): string[] | null {
  const number = NUMBER_MARK.exec(h.text);
  if (!number) return null;
  const body = h.text.slice(number[0].length);
  for (const match of body.matchAll(SPLIT_WORDS)) {
    const title = body.slice(0, match.index);
    const rest = body.slice(match.index);
    const titleLength = visibleLength(title);
    if (titleLength < 2 || titleLength > 30 || !hasCjk(title) || !hasCjk(rest)) continue;
    if (/[。！？!?：:；;]/.test(title)) continue;
    if (visibleLength(rest) < 18 && !/[，,。；;：:]/.test(rest)) continue;
    const paragraph = breakBeforeLabels(rest);
    return [headingLine(h.hashes, `${number[1]} ${title}`), '', paragraph];
  }
  return null;
}

function ruleHeadingRule(h: Heading): string[] | null {
  const { body, rule } = splitTrailingRule(h.text);
  return rule && body !== '' ? [headingLine(h.hashes, body), '', '---'] : null;
}

function columnCount(row: string): number {
  return row.trim().replace(/^\||\|$/g, '').split('|').length;
}

/** A table header row glued to the end of a text, matching the delimiter row after it. */
function gluedHeaderRow(text: string, next: string | undefined): { head: string; row: string } | null {
  if (!next || !isTableDelimiterRow(next)) return null;
  const columns = columnCount(next);
  const at = text.indexOf('|');
  if (at <= 0) return null;
  const row = text.slice(at).trim();
  return columnCount(row) === columns && text.slice(0, at).trim() !== '' ? { head: text.slice(0, at).trimEnd(), row } : null;
}

function ruleLineGlued(line: string, next: string | undefined): string[] | null {
  const at = gluedHeadingAt(line);
  if (at < 0) return null;
  const glued = parseHeading(line.slice(at))!;
  const before = line.slice(0, at).trimEnd();
  const list = inlineList(before, 'number', false, true) ?? inlineList(before, 'dash', false, true);
  const head = list && list.items.length >= 2 ? list.items : [before];
  const table = gluedHeaderRow(glued.text, next);
  const heading = table ? [headingLine(glued.hashes, table.head), table.row] : [headingLine(glued.hashes, glued.text)];
  return [...head, '', ...heading];
}

function ruleLineList(line: string, kind: 'number' | 'dash'): string[] | null {
  const { body, rule } = splitTrailingRule(line);
  const list = inlineList(body, kind, false, true);
  if (!list || !(list.items.length >= 2 || (list.items.length === 1 && rule))) return null;
  return withRule(list.items, rule);
}

function ruleHeadingTable(h: Heading, next: string | undefined): string[] | null {
  const table = gluedHeaderRow(h.text, next);
  return table ? [headingLine(h.hashes, table.head), table.row] : null;
}

/** Repairs Markdown layouts models often produce: glued headings, inline lists, run-on titles. */
export function repairModelMarkdown(text: string): string {
  const lines = text.split(/\r?\n/);
  const out: string[] = [];
  let open: FenceState | null = null;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const step = stepFence(open, line);
    if (step.fenced) {
      open = step.open;
      out.push(line);
      continue;
    }
    const next = lines[i + 1];
    const heading = parseHeading(line);
    if (heading) {
      const fenced = ruleFence(heading, lines.slice(i + 1));
      if (fenced) {
        out.push(...fenced.lines);
        open = fenced.fence;
        continue;
      }
    }
    const replaced = heading
      ? ruleBoldLabels(heading) ?? ruleTrailingBoldLabel(heading) ?? ruleGlued(heading) ?? ruleHeadingList(heading) ??
        ruleRunOnNumbered(heading) ?? ruleHeadingRule(heading) ?? ruleHeadingTable(heading, next)
      : ruleLineGlued(line, next) ?? ruleLineList(line, 'number') ?? ruleLineList(line, 'dash');
    out.push(...(replaced ?? [line]));
  }
  return out.join('\n');
}

/** Outside fences: one space after a heading's "#" run and after a leading number mark. */
export function fixHeadingSpacing(text: string): string {
  let open: FenceState | null = null;
  return text.split('\n').map((line) => {
    const step = stepFence(open, line);
    open = step.open;
    if (step.fenced) return line;
    const heading = parseHeading(line);
    return heading ? heading.indent + headingLine(heading.hashes, heading.text) : line;
  }).join('\n');
}

const DRAWING = /[│─┌┐└┘├┤┬┴┼╭╮╰╯█▇▆▅▄▃▂▁▉▊▋▌▍▎▏▓▒░]|\+-[-+]{2,}\+|-{4,}|={4,}/;

/** Text drawings outside fences are wrapped in a "text" code fence. */
export function fenceTextArt(text: string): string {
  const lines = text.split('\n');
  const out: string[] = [];
  let run: string[] = [];
  const flush = () => {
    const drawing = run.length >= 2 && !run.some(isTableDelimiterRow) &&
      (run.some((l) => DRAWING.test(l)) || run.filter((l) => (l.match(/\|/g) ?? []).length >= 2).length >= 2);
    out.push(...(drawing ? ['```text', ...run, '```'] : run));
    run = [];
  };
  let open: FenceState | null = null;
  for (const line of lines) {
    const step = stepFence(open, line);
    open = step.open;
    if (step.fenced || line.trim() === '' || /^( {4}|\t)/.test(line)) {
      flush();
      out.push(line);
    } else {
      run.push(line);
    }
  }
  flush();
  return out.join('\n');
}
