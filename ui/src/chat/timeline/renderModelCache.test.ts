import { describe, expect, it } from 'vitest';
import { buildImageAssetMap } from '../../render/imageSources';
import type { ProgressItem } from '../progress/types';
import { buildStreamRenderModel } from './buildRenderModel';
import { createStreamRenderModelCache, type StreamRenderModelCacheInput, type StreamRenderModelUpdate } from './renderModelCache';

const text = (t: string, step = 1): ProgressItem => ({ type: 'text_delta', text: t, step });
const tool = (id: string, status = 'completed'): ProgressItem => ({
  type: 'tool', toolCallId: id, toolName: 'web_search', status, args: { query: 'q' },
});

type Render = Partial<StreamRenderModelCacheInput> & { history: ProgressItem[] };

function input(render: Render): StreamRenderModelCacheInput {
  const { history, ...rest } = render;
  return {
    progressHistory: history,
    fallbackText: '',
    finalText: '',
    finalTextMode: false,
    imageAssets: new Map(),
    groupTools: false,
    streaming: true,
    uiLanguage: 'en',
    ...rest,
  };
}

/** Successive renders of one growing history, each one entry longer. */
const grow = (entries: ProgressItem[], extra: Partial<StreamRenderModelCacheInput> = {}): Render[] =>
  entries.map((_e, i) => ({ history: entries.slice(0, i + 1), ...extra }));

const A = 'x'.repeat(170);
const afterStream = (entries: ProgressItem[], finalTexts: string[]): Render[] =>
  finalTexts.map((finalText) => ({ history: entries, finalText, finalTextMode: true, streaming: false, groupTools: true }));

const cases: Array<[string, Render[], StreamRenderModelUpdate[]]> = [
  ['plain deltas', grow([text('Hello '), text('world.\n\n'), text('Second '), text('paragraph\n'), text('- item')]), ['rebuild', 'append', 'append', 'append', 'append']],
  ['an open fence', grow([text('Intro\n\n'), text('```js\n'), text('let a = 1;\n\n'), text('```\n'), text('after')]), ['rebuild', 'append', 'append', 'append', 'append']],
  ['a table', grow([text('| a | b |\n'), text('|---|---|\n'), text('| 1 | 2 |\n'), text('\nafter'), text(' more')]), ['rebuild', 'append', 'append', 'append', 'append']],
  ['a tool entry arriving', grow([text('Looking '), text('it up.'), tool('s1', 'executing'), text('Found '), text('it.')]), ['rebuild', 'append', 'rebuild', 'append', 'append']],
  ['an update of the last entry', [
    { history: [text('a'), tool('s1', 'executing')] },
    { history: [text('a'), tool('s1', 'completed'), text('b')] },
    { history: [text('a'), tool('s1', 'completed'), text('b'), text('c')] },
  ], ['rebuild', 'rebuild', 'append']],
  ['a changed final text', [
    { history: [text(`${A} one`)], streaming: true },
    ...afterStream([text(`${A} one`)], [`${A} one`, `${A} one\n\n## Sources\n- [S1] a`]),
    { history: [text(`${A} one`), text(' two')], finalText: `${A} one\n\n## Sources\n- [S1] a`, finalTextMode: true, streaming: false, groupTools: true },
  ], ['rebuild', 'reuse', 'reuse', 'append']],
  ["the turn's end over the streamed entries, stored as a new list", [
    ...grow([text('Looking '), tool('s1', 'executing'), text('Found '), text('it.')]),
    { history: [text('Looking '), tool('s1', 'executing'), text('Found '), text('it.')], finalText: 'Found it.', finalTextMode: true, streaming: false, groupTools: true },
    { history: [text('Looking '), tool('s1', 'executing'), text('Found '), text('it.')], fallbackText: 'stored', streaming: false, groupTools: true },
  ], ['rebuild', 'rebuild', 'append', 'append', 'reuse', 'reuse']],
  ['an earlier entry changed in a list of the same length', [
    { history: [text('a'), tool('s1', 'executing'), text('b')] },
    { history: [text('a'), tool('s1', 'failed'), text('b')] },
    { history: [text('a'), tool('s1', 'failed'), text('b')], streaming: false },
  ], ['rebuild', 'rebuild', 'reuse']],
  ['a changed fallback while no text exists', [
    { history: [tool('s1')], fallbackText: 'stored' },
    { history: [tool('s1'), tool('s2')], fallbackText: 'stored' },
    { history: [tool('s1'), tool('s2'), text('new')], fallbackText: 'other' },
  ], ['rebuild', 'rebuild', 'rebuild']],
  ['text of a replanned step', grow([text('old', 2), { type: 'step_replanned', step: 2 }, text('gone', 2), text('kept', 3)]), ['rebuild', 'rebuild', 'rebuild', 'append']],
  ['a skill operation', grow([
    { type: 'tool', toolName: 'skills', toolCallId: 'k1', status: 'executing', args: { action: 'create', name: 'n', operation_id: 'op' } },
    text('while '),
    text('writing'),
  ]), ['rebuild', 'rebuild', 'rebuild']],
  ['a changed language', [{ history: [text('a')] }, { history: [text('a'), text('b')], uiLanguage: 'ja' }, { history: [text('a'), text('b')], uiLanguage: 'en' }], ['rebuild', 'rebuild', 'rebuild']],
];

describe('createStreamRenderModelCache', () => {
  it.each(cases)('%s: each render equals a full rebuild', (_name, renders, updates) => {
    const build = createStreamRenderModelCache();
    const taken: Array<StreamRenderModelUpdate | null> = [];
    for (const render of renders) {
      expect(build(input(render))).toEqual(buildStreamRenderModel(input(render)));
      taken.push(build.lastUpdate);
    }
    expect(taken).toEqual(updates);
  });

  it('a long answer streamed in small pieces, with tables, fences and tool calls between them, equals a full rebuild at every render', () => {
    const section = (n: number) => [
      `## Part ${n}`, '', `Text of part ${n} with a [link](https://example.org/${n}).`, '',
      '| a | b |', '|---|---|', `| ${n} | ${n + 1} |`, '',
      '```python', `def f_${n}():`, '', `    return ${n}`, '```', '', '~~~', 'plain', '~~~', '',
    ].join('\n');
    const answer = Array.from({ length: 6 }, (_, n) => section(n)).join('\n');
    const entries: ProgressItem[] = [];
    for (let at = 0, n = 0; at < answer.length; at += 37, n += 1) {
      entries.push(text(answer.slice(at, at + 37), 1 + Math.floor(n / 20)));
      if (n % 25 === 24) entries.push(tool(`s${n}`));
    }
    const build = createStreamRenderModelCache();
    const taken = new Set<StreamRenderModelUpdate | null>();
    for (const render of grow(entries)) {
      expect(build(input(render))).toEqual(buildStreamRenderModel(input(render)));
      taken.add(build.lastUpdate);
    }
    const ended = { history: entries, finalText: answer, finalTextMode: true, streaming: false, groupTools: true };
    expect(build(input(ended))).toEqual(buildStreamRenderModel(input(ended)));
    expect([...taken, build.lastUpdate]).toEqual(['rebuild', 'append', 'reuse']);
  });

  it('does not let a finished render change the model that keeps growing', () => {
    const build = createStreamRenderModelCache();
    const history = [text('Streamed')];
    const finished = build(input({ history, streaming: false }));
    expect(finished.textChunks.map((c) => c.state)).toEqual(['stable']);
    const grown = build(input({ history: [...history, text(' more')] }));
    expect(build.lastUpdate).toBe('append');
    expect(grown.textChunks.map((c) => [c.text, c.state])).toEqual([['Streamed more', 'active']]);
  });

  it('drops the remembered model when the image assets change', () => {
    const asset = (url: string) => buildImageAssetMap([{ image_ref: 'img-1', source_type: 'remote', latest_signed_url: url }]);
    const build = createStreamRenderModelCache();
    build(input({ history: [text('a')], imageAssets: asset('https://x.test/1') }));
    build(input({ history: [text('a'), text('b')], imageAssets: asset('https://x.test/2') }));
    expect(build.lastUpdate).toBe('rebuild');
    // Equal assets in a new map still count as unchanged.
    build(input({ history: [text('a'), text('b'), text('c')], imageAssets: asset('https://x.test/2') }));
    expect(build.lastUpdate).toBe('append');
  });
});
