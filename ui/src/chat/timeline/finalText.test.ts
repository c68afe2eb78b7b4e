import { describe, expect, it } from 'vitest';
import { applyFinalTextToStreamRenderModel, canonicalText, similarCanonical } from './finalText';
import { emptyRenderModel, FINAL_TEXT_STEP, pushChunk, type StreamRenderModel } from './renderModel';

const long = (seed: string) =>
  Array.from({ length: 12 }, (_, i) => `${seed} sentence number ${i} of the answer.`).join(' ');

function modelWith(...parts: Array<string | { tool: string }>): StreamRenderModel {
  const model = emptyRenderModel();
  for (const part of parts) {
    if (typeof part === 'string') pushChunk(model, part, 1, 'stable');
    else model.timelineItems.push({ kind: 'tool', id: `tool-${part.tool}`, toolCallId: part.tool });
  }
  return model;
}

function shownTexts(model: StreamRenderModel): string[] {
  return model.timelineItems.flatMap((item) =>
    item.kind === 'text' ? [model.textChunks.find((c) => c.id === item.chunkId)!.text] : [`<${item.kind}>`],
  );
}

describe('canonical text', () => {
  it('drops the sources appendix, leading markers and link targets', () => {
    const raw = '[S1][S2, S3]  See  [the docs](https://x.test)\nnow.\n## Sources\n- [S1] a';
    expect(canonicalText(raw).text).toBe('See the docs now.');
  });

  it('maps canonical offsets back to the raw text', () => {
    const raw = 'a  [b](u) c';
    const c = canonicalText(raw);
    expect(c.text).toBe('a b c');
    expect(raw[c.rawIndex[2]]).toBe('b');
    expect(raw[c.rawIndex[4]]).toBe('c');
  });

  it('needs 160 characters before calling two texts similar', () => {
    expect(similarCanonical('abc', 'abc')).toBe(false);
    expect(similarCanonical(long('A'), long('A') + ' more')).toBe(true);
    expect(similarCanonical(long('A'), long('B'))).toBe(false);
  });
});

describe('applying the final text', () => {
  const answer = long('Answer');

  type Part = string | { tool: string };
  it.each<[string, Part[], string, string[]]>([
    ['equal text is shown once', [answer], answer, [answer]],
    ['a final text with a sources section extends the last block', [answer], `${answer}\n\n## Sources\n- [S1] x`, [`${answer}\n\n## Sources\n- [S1] x`]],
    ['a model without chunks gets the final text', [], 'only final', ['only final']],
    ['an entirely different long text is kept after the streamed one', ['Streamed draft.', { tool: 'c1' }, long('Other')], answer, ['Streamed draft.', '<tool>', long('Other'), answer]],
    ['a final text continuing the tail is appended to it', [`Let me check.\n\n${answer.slice(0, 200)}`], answer, [`Let me check.\n\n${answer}`]],
    ['a similar tail is replaced by the final text', ['Intro.', { tool: 'c1' }, answer.replace('number 3', 'number three')], answer, ['Intro.', '<tool>', answer]],
  ])('%s', (_name, parts, finalText, expected) => {
    const model = modelWith(...parts);
    applyFinalTextToStreamRenderModel(model, finalText);
    expect(shownTexts(model)).toEqual(expected);
  });

  it('replaces the streamed tail when a question of the turn failed', () => {
    const model = modelWith('Asked something', { tool: 'ask' }, 'short tail');
    applyFinalTextToStreamRenderModel(model, 'The real final answer.', true);
    expect(shownTexts(model)).toEqual(['Asked something', '<tool>', 'The real final answer.']);
    expect(model.textChunks[model.textChunks.length - 1]).toMatchObject({ step: FINAL_TEXT_STEP, state: 'stable' });
  });

  it('replaces the repeated part when the final text restarts inside the tail', () => {
    const model = modelWith(`Let me check.\n\n${answer.replace('number 11', 'number eleven')}`);
    applyFinalTextToStreamRenderModel(model, answer);
    expect(shownTexts(model)).toEqual(['Let me check.\n\n', answer]);
    expect(model.textChunks.map((c) => [c.step, c.state])).toEqual([
      [FINAL_TEXT_STEP - 1, 'stable'],
      [FINAL_TEXT_STEP, 'stable'],
    ]);
  });
});
