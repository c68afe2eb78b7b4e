import { describe, expect, it } from 'vitest';
import { aliasProblem, checkedAlias, checkedSkillName, classifyAliasFailure } from './skillChecks';

describe('skill argument checks', () => {
  it.each([
    ['an empty alias clears it', '   ', null, ''],
    ['64 code points are allowed', '技'.repeat(64), null, '技'.repeat(64)],
    ['65 code points are too long', '😀'.repeat(65), 'too_long', 'Invalid skill alias: must be at most 64 characters'],
    ['an at sign in front', '@x', 'invalid_characters', 'Invalid skill alias: must not contain control characters, path separators, or start with @'],
    ['a slash', 'a/b', 'invalid_characters', 'start with @'],
    ['a backslash', 'a\\b', 'invalid_characters', 'start with @'],
    ['a control character', 'a\u0007b', 'invalid_characters', 'start with @'],
    ['a C1 control character', 'a\u0085b', 'invalid_characters', 'start with @'],
    ['an at sign inside is fine', ' a@b ', null, 'a@b'],
  ] as const)('%s', (_name, alias, problem, outcome) => {
    expect(aliasProblem(alias)).toBe(problem);
    if (problem) expect(() => checkedAlias(alias)).toThrow(outcome);
    else expect(checkedAlias(alias)).toBe(outcome);
  });

  it.each([
    ['SKILL_ALIAS_AMBIGUOUS: "pdf" names two skills', 'ambiguous'],
    ['Invalid skill alias: must be at most 64 characters', 'too_long'],
    ['SKILL_MANIFEST_INVALID: alias', 'invalid_characters'],
    ['alias must not contain control characters, path separators, or start with @', 'invalid_characters'],
    ['disk full', 'unknown'],
  ] as const)('classifies the core failure %s', (text, kind) => {
    expect(classifyAliasFailure(text)).toBe(kind);
  });

  it('reads a skill name trimmed and lower-cased and refuses other names', () => {
    expect(checkedSkillName('  Report-Writer ', 'skill delete name')).toBe('report-writer');
    for (const bad of ['a', '-lead', 'has space', 'x'.repeat(65), '../up']) {
      expect(() => checkedSkillName(bad, 'skill delete name')).toThrow("Invalid skill delete name: use lowercase letters, numbers, '-' or '_'");
    }
  });
});
