import { describe, expect, it } from 'vitest';
import { belongsToSource, buildSourceReferenceRegistry, structuredTokens } from './sourceRegistry';

describe('structured tokens', () => {
  it.each<[string, string, string[]]>([
    ['patent numbers in a sentence', 'See US2023/0123456A1, and (CN115000001A).', ['US2023/0123456A1', 'CN115000001A']],
    ['next to Chinese text', '专利CN115000001A公开了', ['CN115000001A']],
    ['lower-case words are none', 'cn115000001a gpt-4.1 v2.0.1 https://example.com/p/1', []],
    ['a word with one lower-case letter is none', 'CN115000001a', []],
    ['too short, or letters only', 'A1-B ABCDEFG', []],
  ])('%s', (_name, text, tokens) => {
    expect(structuredTokens(text)).toEqual(tokens);
  });

  it('matches a link to a source only through an upper-case token', () => {
    const registry = buildSourceReferenceRegistry('## Sources\n- [S1] web, "Model card of GPT-4.1", https://a.example/m');
    expect(belongsToSource(registry.get('S1'), 'the GPT-4.1 notes')).toBe(true);
    expect(belongsToSource(registry.get('S1'), 'the gpt-4.1 notes')).toBe(false);
  });
});
