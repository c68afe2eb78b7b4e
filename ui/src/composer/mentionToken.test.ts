import { describe, expect, it } from 'vitest';
import { applyMentionSuggestion, findMentionToken, mentionSuggestions, type MentionCatalogEntry } from './mentionToken';

describe('findMentionToken', () => {
  // The caret sits where "|" is written.
  it.each<[string, { raw: string; query: string; scope: string; start: number } | null]>([
    ['hello @|', { raw: '', query: '', scope: 'all', start: 6 }],
    ['use @nov|elty', { raw: 'nov', query: 'nov', scope: 'all', start: 4 }],
    ['(@Skill:Nov|', { raw: 'Skill:Nov', query: 'Nov', scope: 'skill', start: 1 }],
    ['＠mcp:|', { raw: 'mcp:', query: '', scope: 'mcp', start: 0 }],
    ['mail a@b|', { raw: 'b', query: 'b', scope: 'all', start: 6 }],
    ['no token|', null],
    ['@skill:a.b|', null],
    ['@skill:a/b|', null],
    ['@a\\b|', null],
    ['@ x|', null],
    [`@${'x'.repeat(121)}|`, null],
  ])('%j', (marked, expected) => {
    const caret = marked.indexOf('|');
    const token = findMentionToken(marked.replace('|', ''), caret);
    if (expected === null) expect(token).toBeNull();
    else expect(token).toEqual({ token_start: expected.start, token_end: caret, raw_query: expected.raw, query: expected.query, scope: expected.scope });
  });
});

const entry = (kind: 'skill' | 'mcp', name: string, extra: Partial<MentionCatalogEntry> = {}): MentionCatalogEntry => ({
  kind, name, description: '', source: 'user', status: 'active', disabled: false, ...extra,
});
const catalog = [
  entry('skill', 'novelty-check', { alias: 'Novelty' }),
  entry('skill', 'triz', { description: 'Inventive problem solving' }),
  entry('mcp', 'notes__create_page'),
];

describe('mention suggestions', () => {
  it.each<[string, string[]]>([
    ['@', ['@skill', '@mcp']],
    ['@SK', ['@skill']],
    ['@mc', ['@mcp']],
    ['@nov', ['@skill:novelty-check']],
    ['@notes', ['@mcp:notes__create_page']],
    ['ping bob@host', []],
    ['@skill:', ['@skill:novelty-check', '@skill:triz']],
    ['@skill:NOVEL', ['@skill:novelty-check']],
    ['@skill:problem', ['@skill:triz']],
    ['@mcp:page', ['@mcp:notes__create_page']],
    ['@mcp:zzz', []],
  ])('%s', (text, texts) => {
    expect(mentionSuggestions(findMentionToken(text, text.length), catalog).map((s) => s.text)).toEqual(texts);
  });

  it('replaces the token and moves the caret after the inserted text', () => {
    const text = 'ask @sk and more';
    const token = findMentionToken(text, 7)!;
    const scoped = applyMentionSuggestion(text, token, mentionSuggestions(token, catalog)[0]);
    expect(scoped).toEqual({ text: 'ask @skill: and more', caret: 11 });
    const next = findMentionToken(scoped.text, scoped.caret)!;
    const applied = applyMentionSuggestion(scoped.text, next, mentionSuggestions(next, catalog)[1]);
    expect(applied).toEqual({ text: 'ask @skill:triz  and more', caret: 16 });
  });
});
