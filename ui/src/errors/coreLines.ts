// The page words the core's fixed lines in its own language wherever it shows them: live, after a
// reload and in chats stored by earlier versions, whatever language the page spoke then. The core
// sends and stores them in English, and so does the page with the few it stores beside them, so
// later turns send the model one text. The table is i18n/entries/coreLines.ts, each line's entry
// with the line as its English; its words come with the code that shows the lines, not with the
// page's first script, and until they are loaded a line is shown as it came. On an English page a
// line reads as the core wrote it. A text that no line matches is shown as it came.
import { useEffect, useState } from 'react';
import { catalogue, t, type TextVars } from '../i18n/catalogue';
import type { TextEntries, UiLanguage } from '../i18n/types';
import { regExpLiteral } from '../text/regExpText';
import { failureText } from './failureText';

/** The core lost the request (it restarted under the page, or a crash or a kill cut the answer). */
export const CORE_STOPPED_LINE = 'The core stopped running this request before the answer was complete.';
/** A silent answer the core no longer lists. */
export const ANSWER_STREAM_ENDED_LINE = 'The answer stream ended before the answer was complete.';
/** A skill step's stream ended before its step did (the reason of the skill items it leaves unfinished too). */
export const SKILL_STREAM_ENDED_LINE = 'Skill authoring stream ended before it reached a terminal state.';
/** An answer the user stopped before any text came. */
export const STOPPED_LINE = 'Stopped.';
/** A queued turn the user cancelled before it started. */
export const CANCELLED_BEFORE_START_LINE = '[Cancelled before start]';

interface Pattern {
  key: string;
  match: RegExp;
  names: string[];
  /** The line's own characters: of two lines that match, the one with more is meant. */
  literal: number;
}

const PLACEHOLDER = /\{(\w+)\}/g;
const HAS_PLACEHOLDER = /\{\w+\}/;

function patternOf(line: string, key: string): Pattern {
  const names: string[] = [];
  let source = '';
  let literal = 0;
  let at = 0;
  for (const found of line.matchAll(PLACEHOLDER)) {
    const text = line.slice(at, found.index);
    source += regExpLiteral(text);
    literal += text.length;
    const name = found[1];
    // A figure named twice is the same figure both times.
    source += names.includes(name) ? `\\k<${name}>` : `(?<${name}>[\\s\\S]+?)`;
    if (!names.includes(name)) names.push(name);
    at = found.index + found[0].length;
  }
  source += regExpLiteral(line.slice(at));
  literal += line.length - at;
  return { key, match: new RegExp(`^${source}$`), names, literal };
}

const patterns: Pattern[] = [];
/** The lines without figures, by their whole text. */
const exactLines = new Map<string, string>();
/** What each line starts with before its first figure, by the line's key. */
const lineHeads = new Map<string, string[]>();

/** Adds the table's rows (each entry's English is its line) and the lines stored in other words. */
export function addCoreLines(rows: TextEntries, otherLines: ReadonlyArray<readonly [line: string, key: string]>): void {
  const lines: Array<readonly [string, string]> = [...Object.entries(rows).map(([key, text]) => [text.en, key] as const), ...otherLines];
  for (const [line, key] of lines) {
    if (HAS_PLACEHOLDER.test(line)) patterns.push(patternOf(line, key));
    else exactLines.set(line, key);
    lineHeads.set(key, [...(lineHeads.get(key) ?? []), line.split(PLACEHOLDER)[0]]);
  }
}

/** Loads the table, for what shows a line before anything that brings it has loaded. */
export function loadCoreLineTexts(): Promise<unknown> {
  return import('../i18n/entries/coreLines');
}

/** For a view of the page's first script: loads the table once it has a line to show, and draws again when it came. */
export function useCoreLineTexts(needed: boolean): void {
  const [, setLoaded] = useState(false);
  useEffect(() => {
    if (needed) void loadCoreLineTexts().then(() => setLoaded(true), () => {});
  }, [needed]);
}

/** The catalogue key of a line and the values it carries, or null for any other text. */
export function coreLineOf(line: string): { key: string; vars: Record<string, string> } | null {
  const text = line.trim();
  const exact = exactLines.get(text);
  if (exact) return { key: exact, vars: {} };
  let best: { pattern: Pattern; groups: Record<string, string> } | null = null;
  for (const pattern of patterns) {
    if (best && best.pattern.literal >= pattern.literal) continue;
    const found = pattern.match.exec(text);
    if (found) best = { pattern, groups: found.groups ?? {} };
  }
  if (!best) return null;
  const vars: Record<string, string> = {};
  for (const name of best.pattern.names) vars[name] = best.groups[name];
  return { key: best.pattern.key, vars };
}

/** The catalogue keys of the actions a line's `{action}` names: this prefix and the action's name. */
export const CORE_LINE_ACTION = 'line.action.';

// What a line carries, in the page's language where it is itself a line (a reason, an approval's
// summary) or an action the table names; any other figure as it came.
function wordedFigure(name: string, value: string, lang: UiLanguage): string {
  if (name === 'reason' || name === 'summary') return wordedCoreLine(value, lang);
  if (name === 'action' && `${CORE_LINE_ACTION}${value}` in catalogue) return t(`${CORE_LINE_ACTION}${value}`, lang);
  return value;
}

/** A line in the page's language, or null when it is no line of the table. */
export function coreLineText(line: string, lang: UiLanguage): string | null {
  const known = coreLineOf(line);
  if (!known) return null;
  const vars: TextVars = {};
  for (const [name, value] of Object.entries(known.vars)) vars[name] = wordedFigure(name, value, lang);
  return t(known.key, lang, vars);
}

/** A line in the page's language when the table knows it, else as it came. */
export function wordedCoreLine(line: string, lang: UiLanguage): string {
  return coreLineText(line, lang) ?? line;
}

/** A failure's text (see failureText) in the page's language when the table knows it, else as it came. */
export function wordedFailureText(failure: unknown, lang: UiLanguage): string {
  return wordedCoreLine(failureText(failure), lang);
}

const NO_ANSWER_KEYS = new Set(['line.stopped', 'line.cancelled_before_start']);

/** Whether a whole answer is the page's line for a turn stopped or cancelled before any text came. */
export function isNoAnswerLine(content: string): boolean {
  return NO_ANSWER_KEYS.has(exactLines.get(content.trim()) ?? '');
}

const ANSWER_KEYS = new Set(['line.approval.declined_plain', 'line.approval.declined_action', 'line.approval.declined']);

/**
 * A whole answer the core writes itself (a turn ended by a declined approval, in the reply language
 * of its turn) in the page's language; null for any other answer.
 */
export function coreAnswerText(content: string, lang: UiLanguage): string | null {
  // Asked of every answer the list draws: only one that starts as such a line is matched whole.
  const text = content.trimStart();
  if (![...ANSWER_KEYS].some((key) => lineHeads.get(key)?.some((head) => text.startsWith(head)))) return null;
  const known = coreLineOf(content);
  return known && ANSWER_KEYS.has(known.key) ? coreLineText(content, lang) : null;
}
