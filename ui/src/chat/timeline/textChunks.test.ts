import { describe, expect, it } from 'vitest';
import { emptyRenderModel } from './renderModel';
import {
  appendTextDeltaToChunks,
  finalizeActiveTextChunks,
  lastSafeBoundary,
} from './textChunks';

function stream(deltas: string[]) {
  const model = emptyRenderModel();
  for (const d of deltas) appendTextDeltaToChunks(model, d, 1);
  return model.textChunks.map((c) => [c.text, c.state]);
}

describe('safe boundaries', () => {
  it.each([
    ['after a blank line', 'para one\n\npara two', 'para one\n\n'.length],
    ['none inside one paragraph', 'line one\nline two', undefined],
    ['after a heading line', '# Title\nbody\n', '# Title\n'.length],
    ['not before a partial line after a heading', '# Title\nbo', undefined],
    ['after a closed fence', '```js\na\n\nb\n```\nafter', '```js\na\n\nb\n```\n'.length],
    ['none inside an open fence', 'intro\n\n```\ncode\n\nmore', 'intro\n\n'.length],
    ['after a quote block', '> quoted\nplain\n', '> quoted\n'.length],
    ['after a rule', 'text\n---\nnext\n', 'text\n---\n'.length],
    ['after a marker line', '[S1][S2]\nnext\n', '[S1][S2]\n'.length],
    ['after a table', '| a | b |\n|---|---|\n| 1 | 2 |\nafter\n', '| a | b |\n|---|---|\n| 1 | 2 |\n'.length],
    ['a pipe line without a delimiter row is no table', 'a | b\nc\n', undefined],
  ])('%s', (_name, text, expected) => {
    expect(lastSafeBoundary(text)).toBe(expected);
  });
});

describe('streaming text into chunks', () => {
  it('keeps finished paragraphs stable and the growing tail active', () => {
    expect(stream(['First para', 'graph.\n', '\nSecond'])).toEqual([
      ['First paragraph.\n\n', 'stable'],
      ['Second', 'active'],
    ]);
  });

  it('keeps an open code fence in one active chunk', () => {
    expect(stream(['```py\nx = 1\n\n', 'y = 2\n'])).toEqual([['```py\nx = 1\n\ny = 2\n', 'active']]);
  });

  it('starts a new chunk after the active one was closed by a tool', () => {
    const model = emptyRenderModel();
    appendTextDeltaToChunks(model, 'before tool', 1);
    finalizeActiveTextChunks(model);
    appendTextDeltaToChunks(model, 'after tool', 2);
    expect(model.textChunks.map((c) => [c.id, c.text, c.step, c.state])).toEqual([
      ['text-chunk-0', 'before tool', 1, 'stable'],
      ['text-chunk-1', 'after tool', 2, 'active'],
    ]);
    expect(model.timelineItems.map((i) => i.id)).toEqual(['timeline-text-chunk-0', 'timeline-text-chunk-1']);
  });
});
