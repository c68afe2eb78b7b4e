// The fixed sentences the core sends and stores in English, and the few the page stores beside
// them, each with the catalogue key the page words it by in its own language wherever it shows
// it: live, after a reload and in chats stored by earlier versions, whatever language the page
// spoke then. Stored texts stay in English, so later turns send the model one text.
//
// A `{name}` in a sentence stands for what the sentence carries (seconds, an address, a file's
// name, the server's or the system's own words) and goes into the worded text as it came; only a
// `{reason}` is worded itself when it is one of these sentences. On an English page a line reads
// as the core wrote it. A text that no sentence matches is shown as it came.
import { t, type TextVars } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { regExpLiteral } from '../text/regExpText';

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

const STOPPED_KEY = 'failure.stopped';
const CANCELLED_KEY = 'failure.cancelled_before_start';

// A line to word is one row: its sentence as the core writes it and the key of its entry in
// i18n/entries/errors.ts, whose English is that sentence and whose {names} are the sentence's.
export const CORE_LINES: ReadonlyArray<readonly [sentence: string, key: string]> = [
  // Why an answer stopped short.
  [CORE_STOPPED_LINE, 'failure.core_stopped'],
  [ANSWER_STREAM_ENDED_LINE, 'failure.answer_stream_ended'],
  [SKILL_STREAM_ENDED_LINE, 'failure.skill_stream_ended'],
  [STOPPED_LINE, STOPPED_KEY],
  // Earlier versions stored the stopped line in the page's language.
  ['已停止。', STOPPED_KEY],
  ['停止しました。', STOPPED_KEY],
  [CANCELLED_BEFORE_START_LINE, CANCELLED_KEY],
  // The core's words after "MODEL_PROVIDER_ERROR:".
  ['The model service closed the connection mid-answer, before the answer was complete.', 'failure.closed_mid_answer'],
  ['The model service sent no response within {seconds} seconds: it took the request but no answer began '
    + '(LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running and '
    + 'reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.',
  'failure.first_payload.none'],
  ['The model service kept the connection alive while it read the prompt, then sent nothing for {seconds} seconds '
    + 'and no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that '
    + 'it is still running, then try again.',
  'failure.first_payload.quiet'],
  ['The model service kept the connection alive but no answer began within {seconds} seconds '
    + '(LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS bounds this wait, at most 3600 seconds). It may still be reading a '
    + 'long prompt: raise LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS, or shorten the conversation.',
  'failure.first_payload.whole_wait'],
  ['The model service answered but did not finish sending its answer within {seconds} seconds '
    + '(LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, '
    + 'then try again.',
  'failure.body_unfinished'],
  ['Nothing answered at {address}: the connection was refused. Check that your model server is running there, or '
    + 'change the Base URL.',
  'failure.nothing_answered'],
  ['The model server at {address} closed the connection without sending an answer. Its own log says why (it may '
    + 'have failed on this request or restarted); check it, then try again.',
  'failure.closed_without_answer'],
  // A turn the core could not finish.
  ['Reached max steps without completion', 'failure.max_steps'],
  ['Internal panic in chat worker: {detail}', 'failure.internal_panic'],
  ['Cannot start the chat worker: {detail}', 'failure.worker_not_started'],
  // The page's own line for a failure that came without words.
  ['Unknown error', 'failure.generic'],
  // A tool call that the turn did not run, or whose run failed without words of its own.
  ['Tool call rejected - malformed arguments', 'failure.tool.malformed_arguments'],
  ['Tool call rejected - empty or missing arguments', 'failure.tool.missing_arguments'],
  ['Not run: the step asked for {count} tool calls and at most {limit} run in one step '
    + '(AGENT_MAX_TOOL_CALLS_PER_STEP). Ask for this call again in the next step.',
  'failure.tool.over_limit'],
  ['Tool execution failed', 'failure.tool.failed'],
  ['Approval timed out', 'failure.tool.approval_timed_out'],
  ['Ask timed out', 'failure.tool.ask_timed_out'],
  // The LLM endpoint and its key.
  ['Failed to fetch models: {reason}', 'failure.endpoint.fetch_failed'],
  ['Endpoint returned status {status}: {words}', 'failure.endpoint.status_words'],
  ['Endpoint returned status {status}', 'failure.endpoint.status'],
  ['Failed to parse response: {detail}', 'failure.endpoint.unreadable'],
  ["Response missing 'data' array", 'failure.endpoint.no_models_list'],
  ["The base URL must start with http:// or https:// and the server's address, for example http://127.0.0.1:8000/v1",
    'failure.endpoint.base_url'],
  ['Custom LLM API key is required', 'failure.endpoint.key_required'],
  ['Could not save the custom LLM API key: no system keyring (Secret Service) is available ({detail}). Leave the '
    + 'key empty to use LLM_API_KEY from the environment, or start a keyring such as gnome-keyring.',
  'failure.endpoint.no_keyring_with_environment_key'],
  ['Could not save the custom LLM API key: no system keyring (Secret Service) is available ({detail}). Start a '
    + 'keyring such as gnome-keyring, or set LLM_API_KEY in the environment, restart Ostrel and save the endpoint '
    + 'without a key.',
  'failure.endpoint.no_keyring'],
  ['Could not save the custom LLM API key in the system keyring: {detail}', 'failure.endpoint.key_not_saved'],
  ['Could not remove the custom LLM API key from the system keyring: {detail}', 'failure.endpoint.key_not_removed'],
  // A file, folder or address the core could not open.
  ['File not found: {path}', 'failure.open.not_found'],
  ["Nothing can be opened on the core's desktop: the core runs without a display (neither DISPLAY nor "
    + 'WAYLAND_DISPLAY is set)',
  'failure.open.no_display'],
  ['Only http, https, mailto and tel addresses can be opened', 'failure.open.address_kind'],
  // An attachment the core refused (the words after its UPLOAD_ code).
  ["'{name}' is {size}; an attachment can be at most {limit}", 'failure.upload.too_large'],
  ["'{name}' is not a file type that can be sent as an attachment ({types})", 'failure.upload.type'],
  ["'{name}' is empty", 'failure.upload.empty'],
  ['at most {count} uploads can be in progress at once; wait for one to finish', 'failure.upload.too_many'],
  ["cannot save '{name}': {detail}", 'failure.upload.not_saved'],
  ["cannot write '{name}': {detail}", 'failure.upload.not_written'],
  ["cannot write into '{path}': {detail}", 'failure.upload.folder_not_written'],
  ["cannot create the folder '{path}': {detail}", 'failure.upload.folder_not_created'],
];

interface Pattern {
  key: string;
  match: RegExp;
  names: string[];
  /** The sentence's own characters: of two sentences that match, the one with more is meant. */
  literal: number;
}

const PLACEHOLDER = /\{(\w+)\}/g;

function patternOf([sentence, key]: readonly [string, string]): Pattern {
  const names: string[] = [];
  let source = '';
  let literal = 0;
  let at = 0;
  for (const found of sentence.matchAll(PLACEHOLDER)) {
    const text = sentence.slice(at, found.index);
    source += regExpLiteral(text);
    literal += text.length;
    const name = found[1];
    // A figure named twice is the same figure both times.
    source += names.includes(name) ? `\\k<${name}>` : `(?<${name}>[\\s\\S]+?)`;
    if (!names.includes(name)) names.push(name);
    at = found.index + found[0].length;
  }
  source += regExpLiteral(sentence.slice(at));
  literal += sentence.length - at;
  return { key, match: new RegExp(`^${source}$`), names, literal };
}

const PATTERNS: Pattern[] = CORE_LINES.map(patternOf);

/** The catalogue key of a line and the values its sentence carries, or null for any other text. */
export function coreLineOf(line: string): { key: string; vars: Record<string, string> } | null {
  const text = line.trim();
  let best: { pattern: Pattern; groups: Record<string, string> } | null = null;
  for (const pattern of PATTERNS) {
    if (best && best.pattern.literal >= pattern.literal) continue;
    const found = pattern.match.exec(text);
    if (found) best = { pattern, groups: found.groups ?? {} };
  }
  if (!best) return null;
  const vars: Record<string, string> = {};
  for (const name of best.pattern.names) vars[name] = best.groups[name];
  return { key: best.pattern.key, vars };
}

/** A line in the page's language, or null when it is no line of the table. */
export function coreLineText(line: string, lang: UiLanguage): string | null {
  const known = coreLineOf(line);
  if (!known) return null;
  const vars: TextVars = {};
  for (const [name, value] of Object.entries(known.vars)) vars[name] = name === 'reason' ? wordedCoreLine(value, lang) : value;
  return t(known.key, lang, vars);
}

/** A line in the page's language when the table knows it, else as it came. */
export function wordedCoreLine(line: string, lang: UiLanguage): string {
  return coreLineText(line, lang) ?? line;
}

const NO_ANSWER_LINES = new Set(CORE_LINES.filter(([, key]) => key === STOPPED_KEY || key === CANCELLED_KEY).map(([line]) => line));

/** Whether a whole answer is the page's line for a turn stopped or cancelled before any text came. */
export function isNoAnswerLine(content: string): boolean {
  return NO_ANSWER_LINES.has(content.trim());
}
