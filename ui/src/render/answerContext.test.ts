import { describe, expect, it } from 'vitest';
import { newKeptContext, readAnswerContext, sameEntries } from './answerContext';
import { collectLocalBaseRefs, collectStreamingLocalBaseRefs } from './localPaths';
import { markdownBlocks } from './markdownBlocks';
import { parseSourceEntries } from './sourceMarkers';

describe('the reading of a growing answer, part by part', () => {
  const section = (n: number) => [
    `## Finding ${n}`,
    `Run ${n} agrees with the [report](https://example.org/${n}) [S${n}], see [the data](./runs/${n}/), \`out/${n}/\` and \`shared/\`.`,
    '',
    '| Column | Mass (g) |',
    '|---|---|',
    `| ${n} | ${n * 3} [S${n + 1}] |`,
    '',
    '```python',
    `path = "ignored/${n}/"  # [S${n + 2}] in code is a marker line too`,
    '```',
    '',
  ].join('\n');
  const sections = (from: number, count: number) => Array.from({ length: count }, (_, i) => section(from + i)).join('\n');
  const sourcesList = (from: number) => `## Sources\n\n- [S${from}] paper, "Listed title", https://example.org/listed/${from}\n- [S${from + 1}] web, a page\n\n`;
  const plain = sections(1, 10);
  // Each answer is read after the one above it, so each starts where the kept reading of another stands.
  const edited = plain.replace('[S2]', '[S7]').replace('./runs/1/', './moved/');
  // An answer whose earlier parts change half way through (an edit), given as [before, after].
  const answers: [string, string | [string, string]][] = [
    ['markers, folders, tables and fences', plain],
    ['the same answer again', plain],
    ['an earlier part edited half way through', [plain, edited]],
    ['a sources list naming ids that markers named before', `${sections(1, 4)}\n${sourcesList(2)}${sections(5, 3)}`],
    ['an earlier line changed', plain.replace('[S2]', '[S9]').replace('./runs/2/', './elsewhere/')],
    ['another answer sharing its first blocks', `${sections(1, 3)}\nA new ending [S40] in \`final/\`.\n\n${sourcesList(40)}`],
    ['a short answer without sources', 'Nothing to cite.'],
  ];
  // Parts as a streaming turn gives them (its chunks cut at line ends) and as one text's blocks.
  const partings: [string, (text: string) => string[]][] = [
    ['a text cut into its blocks', (text) => markdownBlocks(text)],
    ['a turn cut into chunks at line ends', (text) => {
      const lines = text.split(/(?<=\n)/);
      const parts: string[] = [];
      for (let i = 0; i < lines.length; i += 3) parts.push(lines.slice(i, i + 3).join(''));
      return parts;
    }],
  ];

  it.each(partings)('equals a fresh reading at every piece: %s', (_name, cut) => {
    const kept = newKeptContext();
    for (const [name, given] of answers) {
      const [answer, after] = typeof given === 'string' ? [given, given] : given;
      for (let end = 0, n = 0; end < answer.length; n += 1) {
        end = Math.min(answer.length, end + 1 + (n % 13));
        const text = (end < answer.length / 2 ? answer : after).slice(0, end);
        const parts = cut(text);
        const reading = readAnswerContext(kept, parts);
        const entries = parseSourceEntries(parts.join('\n\n'));
        expect(sameEntries(reading.entries, entries), `${name} at ${end}`).toBe(true);
        expect([...reading.entries.values()], `${name} at ${end}`).toEqual([...entries.values()]);
        const refs = [...new Set(parts.flatMap(collectLocalBaseRefs))];
        expect(reading.baseRefs, `${name} at ${end}`).toEqual(refs);
        if (cut === partings[0][1]) expect(reading.baseRefs).toEqual(collectStreamingLocalBaseRefs(text));
      }
    }
  });

  it('gives the list-line entry of an id over a marker line before it, and the same entries while nothing changes', () => {
    const kept = newKeptContext();
    const parts = ['See this [S1] here.\n', '- [S1] paper, "Listed", https://example.org/a\n', 'tail'];
    const first = readAnswerContext(kept, parts);
    expect(first.entries.get('S1')).toMatchObject({ fromList: true, title: 'Listed', url: 'https://example.org/a' });
    // A piece that adds no entry answers the same map: the registry keeps its identity and number.
    expect(readAnswerContext(kept, [...parts.slice(0, 2), 'tail grows']).entries).toBe(first.entries);
    expect(readAnswerContext(kept, []).entries.size).toBe(0);
  });

  it('tells entries that differ in one field apart', () => {
    const a = parseSourceEntries('- [S1] paper, "One", https://example.org/a');
    expect(sameEntries(a, parseSourceEntries('- [S1] paper, "One", https://example.org/a'))).toBe(true);
    expect(sameEntries(a, parseSourceEntries('- [S1] paper, "Two", https://example.org/a'))).toBe(false);
    expect(sameEntries(a, parseSourceEntries('- [S1] news, "One", https://example.org/a'))).toBe(false);
    expect(sameEntries(a, parseSourceEntries('As found [S1] paper, "One", https://example.org/a'))).toBe(false);
  });
});
