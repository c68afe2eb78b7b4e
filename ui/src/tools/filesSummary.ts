import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { valueChip, type Chip } from './argumentChips';
import { cut } from '../text/cut';
import { pathBasename, resolveFilesToolPath } from './filesPath';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, lowerStatus, resultOf, textField, type Json, type ToolEntry, type ToolMap } from './toolEntry';

const READ_ACTIONS = ['cat', 'head', 'tail', 'grep', 'find'];
const SIMPLE_HEADLINES: Record<string, string> = {
  abort_write: 'abortWrite', materialize: 'materialize', ls: 'list', tree: 'list', mkdir: 'mkdir', rm: 'rm',
  cp: 'cp', mv: 'mv', exists: 'stat', stat: 'stat',
};

export function filesAction(entry: ToolEntry): string {
  const args = argsOf(entry);
  return (textField(args, 'action') || textField(args, 'action_hint') || textField(resultOf(entry), 'action_hint')).toLowerCase();
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** The read range of a read action, in words. */
function readRange(action: string, args: Json, result: Json, lang: UiLanguage): string {
  const offset = num(args.offset);
  const lines = num(args.lines);
  const range = textField(result, 'range');
  const from = offset !== null ? offset + 1 : null;
  switch (action) {
    case 'cat':
      if (range) return t('tools.files.range.lines', lang, { range });
      if (lines !== null && lines > 0) {
        const a = from ?? 1;
        return t('tools.files.range.lines', lang, { range: `${a}-${a + lines - 1}` });
      }
      if (from !== null) return t('tools.files.range.fromLine', lang, { line: from });
      return t('tools.files.range.full', lang);
    case 'head': {
      const base = range
        ? t('tools.files.range.lines', lang, { range })
        : lines !== null && lines > 0 ? t('tools.files.range.firstN', lang, { count: lines }) : t('tools.files.range.first', lang);
      return from !== null ? `${base}${t('tools.files.range.fromLineSuffix', lang, { line: from })}` : base;
    }
    case 'tail':
      return lines !== null && lines > 0 ? t('tools.files.range.lastN', lang, { count: lines }) : t('tools.files.range.last', lang);
    case 'grep':
    case 'find': {
      const pattern = textField(args, 'pattern');
      const recursive = args.recursive === true ? t('tools.files.range.recursive', lang) : '';
      const kind = action === 'grep' ? 'regex' : 'glob';
      if (!pattern) return t(`tools.files.range.${kind}Search`, lang) + recursive;
      return t('tools.files.range.pattern', lang, { pattern: cut(pattern, 40), kind: t(`tools.files.range.${kind}`, lang), recursive });
    }
    default:
      return t('tools.files.range.read', lang);
  }
}

function isHtmlTarget(args: Json, result: Json, basename: string): boolean {
  const type = (textField(args, 'content_type') || textField(result, 'content_type')).toLowerCase();
  return type.includes('html') || basename.toLowerCase().endsWith('.html');
}

export function filesSummary(entry: ToolEntry, tools: ToolMap, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const action = filesAction(entry);
  const path = resolveFilesToolPath(entry, tools, 'path');
  const generating = result.content_generating === true || args.content_generating === true || lowerStatus(entry) === 'preparing';
  const transactional = result.transactional === true || !!textField(args, 'write_id');
  const uncommitted = transactional && result.committed !== true;
  const document = textField(result, 'content_kind') === 'document';
  const basename = path?.basename ?? '';
  const html = isHtmlTarget(args, result, basename || textField(args, 'target_name'));

  let headline: string;
  if (READ_ACTIONS.includes(action)) headline = t(document ? 'tools.files.readDocument' : 'tools.files.readFile', lang);
  else if (action === 'write') headline = t(generating ? 'tools.files.generating' : 'tools.files.write', lang);
  else if (action === 'append') {
    if (generating) headline = t('tools.files.generatingAppend', lang);
    else if (uncommitted) headline = t(html ? 'tools.files.htmlChunk' : 'tools.files.fileChunk', lang);
    else headline = t('tools.files.append', lang);
  } else if (action === 'begin_write') headline = t(html ? 'tools.files.beginHtml' : 'tools.files.beginFile', lang);
  else if (action === 'finish_write') headline = t(html ? 'tools.files.finishHtml' : 'tools.files.finishFile', lang);
  else if (action in SIMPLE_HEADLINES) headline = t(`tools.files.${SIMPLE_HEADLINES[action]}`, lang);
  else headline = t('tools.files.other', lang);

  const chips: Chip[] = [];
  if (path && (path.resolved || !path.rawRef.startsWith('@'))) {
    chips.push({ ...valueChip('tools.chip.file', path.basename, 34, lang), title: path.resolvedPath });
  }
  if (path) {
    chips.push(path.resolved ? valueChip('tools.chip.path', path.shortPath, 42, lang) : valueChip('tools.chip.handle', path.rawRef, 42, lang));
  }
  if (action === 'cp' || action === 'mv') {
    const dest = resolveFilesToolPath(entry, tools, 'dest');
    if (dest) chips.push(valueChip('tools.chip.target', dest.basename, 34, lang));
  }
  if (action === 'begin_write' || action === 'finish_write') {
    const target = textField(result, 'target_display_name') || textField(args, 'target_name') || basename;
    if (target) chips.push(valueChip('tools.chip.target', pathBasename(target), 34, lang));
  }
  if (uncommitted) chips.push({ text: t('tools.chip.pending', lang) });
  if (transactional && action === 'append') {
    const chunks = num(result.chunks_written);
    const bytes = num(result.bytes_written);
    const next = num(result.next_sequence);
    if (chunks !== null) chips.push({ text: t('tools.chip.chunks', lang, { count: chunks }) });
    if (bytes !== null) chips.push({ text: t('tools.chip.writtenBytes', lang, { count: bytes }) });
    if (next !== null && next > 0) chips.push({ text: t('tools.chip.nextSequence', lang, { count: next }) });
  }
  if (document) {
    const original = textField(result, 'original_type') || textField(result, 'document_type');
    if (original) chips.push({ text: t('tools.chip.document', lang, { value: original.toUpperCase() }) });
    if (textField(result, 'extraction_status') === 'ok') chips.push({ text: t('tools.chip.normalizedText', lang) });
  }
  const range = readRange(action, args, result, lang);
  if (READ_ACTIONS.includes(action)) chips.push({ text: t('tools.chip.mode', lang, { value: range }) });
  if (action === 'write' || action === 'append') {
    const length = typeof args.content === 'string' ? args.content.length : num(args.content_chars) ?? num(args.content_bytes_estimate);
    if (length !== null) chips.push({ text: t(generating ? 'tools.chip.generatedChars' : 'tools.chip.contentChars', lang, { count: length }) });
  }
  if (action === 'grep' || action === 'find') {
    const pattern = textField(args, 'pattern');
    if (pattern) chips.push(valueChip('tools.chip.pattern', pattern, 38, lang));
    const matched = num(result.matched) ?? num(result.matched_count) ?? num(result.count);
    if (matched !== null) chips.push({ text: t('tools.chip.matched', lang, { count: matched }) });
  }
  if (chips.length === 0) {
    const label = basename ? t('tools.files.readLabelNamed', lang, { name: basename, range }) : t('tools.files.readLabel', lang, { range });
    chips.push({ text: cut(label, 38) });
  }
  return { headline, chips: chips.slice(0, 6), nextStep: null };
}
