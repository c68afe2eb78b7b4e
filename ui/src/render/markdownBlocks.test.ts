import { describe, expect, it } from 'vitest';
import { markdownBlocks } from './markdownBlocks';
import { collectLocalBaseRefs, collectStreamingLocalBaseRefs } from './localPaths';
import { prepareAssistantText } from './prepareText';
import { streamingTextImageSources, textImageSources } from './toolImages';

describe('the blocks of a streaming answer', () => {
  it.each<[string, string, string[]]>([
    ['paragraphs, a table and a heading', '# Title\n\nOne line.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n## Next', ['# Title\n\n', 'One line.\n\n', '| a | b |\n|---|---|\n| 1 | 2 |\n\n', '## Next']],
    ['blank lines inside fenced code stay in its block', 'Code:\n\n```py\na = 1\n\nb = 2\n```\n\nAfter', ['Code:\n\n', '```py\na = 1\n\nb = 2\n```\n\n', 'After']],
    ['an unclosed fence keeps the rest', 'Start\n\n~~~\nx\n\ny', ['Start\n\n', '~~~\nx\n\ny']],
    ['an indented line after a blank one belongs to the item above', '- item\n\n  more of the item\n\nNext', ['- item\n\n  more of the item\n\n', 'Next']],
    ['runs of blank lines stay with the block before', 'a\n\n\n\nb', ['a\n\n\n\n', 'b']],
    ['a text without blank lines is one block', 'a\nb\nc', ['a\nb\nc']],
    ['an empty text', '', ['']],
  ])('%s', (_name, text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
    expect(markdownBlocks(text).join('')).toBe(text);
  });
});

describe('a streaming answer prepared block by block', () => {
  // Without numbered lists or appendix sections the two variants prepare a text alike.
  it.each<[string, string]>([
    ['a heading glued to a sentence', '好的。## 结论\n\n正文'],
    ['a text drawing between blank lines', 'Layout:\n\n┌──┐\n│ a │\n└──┘\n\nDone'],
    ['a bare image path on its own line', 'The chart:\n\n./outputs/chart.png\n\nEnd'],
    ['a heading without its space and a fence with blank lines', '##Title\n\n```\n# not a heading\n\n##also not\n```\n\n###Last'],
    ['a table glued to a heading', '## Numbers | a | b |\n|---|---|\n| 1 | 2 |'],
  ])('%s', (_name, text) => {
    expect(prepareAssistantText(text, { variant: 'streaming' })).toBe(prepareAssistantText(text, { variant: 'message' }));
  });

  it('counts numbered items on across blocks, and drops the appendix while the text grows', () => {
    const text = '1. one\n\n1. two\n\n- aside\n\n1. three\n\n## Sources\n- [S1] a source\n\n## Next\n\nkept';
    for (let cut = 1; cut <= text.length; cut += 5) prepareAssistantText(text.slice(0, cut), { variant: 'streaming', hideAppendixSections: true });
    expect(prepareAssistantText(text, { variant: 'streaming', hideAppendixSections: true })).toBe('1. one\n\n2. two\n\n- aside\n\n3. three\n\n## Next\n\nkept');
  });
});

describe('what a streaming answer names, read block by block', () => {
  const text = [
    'See `./outputs/` and [the chart](./outputs/chart.png).',
    '',
    '```',
    '![not this](./inside/fence.png)',
    '',
    '`./inside/`',
    '```',
    '',
    './outputs/second.png',
    '',
    '- `./data/` and ![third](https://example.org/third.png) and [the chart again](./outputs/chart.png)',
  ].join('\n');

  it('finds the same images, in the same order, as the whole text gives', () => {
    const assets = new Map();
    const whole = textImageSources(text, 'assistant_stream_text', assets);
    expect(whole.length).toBeGreaterThan(1);
    expect(streamingTextImageSources(text, 'assistant_stream_text', assets)).toEqual(whole);
  });

  it('finds the same folders, in the same order, as the whole text gives', () => {
    expect(collectStreamingLocalBaseRefs(text)).toEqual(collectLocalBaseRefs(text));
    expect(collectLocalBaseRefs(text)).toEqual(['./outputs/', './data/']);
  });
});
