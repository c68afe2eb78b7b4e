// The argument checks of the skill commands: skill names, relative paths and
// the local alias, and how a core failure of an alias change is read.
import { requiredText } from '../schemaCheck';

const SKILL_NAME = /^[a-z0-9][a-z0-9_-]{1,63}$/;

/** A skill name trimmed and lower-cased; anything else than the name pattern is refused. */
export function checkedSkillName(value: string, label: string): string {
  const name = value.trim().toLowerCase();
  if (!SKILL_NAME.test(name)) throw new Error(`Invalid ${label}: use lowercase letters, numbers, '-' or '_'`);
  return name;
}

export function checkedRelativePath(value: string, label: string): string {
  return requiredText(value, label);
}

export type AliasProblem = 'too_long' | 'invalid_characters';

const isControl = (code: number) => code <= 31 || (code >= 127 && code <= 159);

/** What is wrong with an alias as typed, or null; an empty alias clears it. */
export function aliasProblem(value: string): AliasProblem | null {
  const alias = value.trim();
  if (!alias) return null;
  const points = [...alias];
  if (points.length > 64) return 'too_long';
  if (alias.startsWith('@') || alias.includes('/') || alias.includes('\\') || points.some((p) => isControl(p.codePointAt(0)!))) {
    return 'invalid_characters';
  }
  return null;
}

/** The alias to send: trimmed, checked under `label`. */
export function checkedAlias(value: string, label = 'skill alias'): string {
  const problem = aliasProblem(value);
  if (problem === 'too_long') throw new Error(`Invalid ${label}: must be at most 64 characters`);
  if (problem === 'invalid_characters') {
    throw new Error(`Invalid ${label}: must not contain control characters, path separators, or start with @`);
  }
  return value.trim();
}

export type AliasFailureClass = 'ambiguous' | AliasProblem | 'unknown';

const CONTROL_SENTENCE = 'must not contain control characters, path separators, or start with @';

/** The class of a failed alias change, read from the failure's text. */
export function classifyAliasFailure(text: string): AliasFailureClass {
  if (text.includes('SKILL_ALIAS_AMBIGUOUS')) return 'ambiguous';
  if (/at most 64 characters/.test(text)) return 'too_long';
  if (text.includes('SKILL_MANIFEST_INVALID') || text.includes(CONTROL_SENTENCE)) return 'invalid_characters';
  return 'unknown';
}
