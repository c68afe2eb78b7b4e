import { describe, expect, it } from 'vitest';
import { answerBlocks } from './answerBlocks';
import { blocksWithTail, documentFeatures, growBlocks, markdownBlocks, newGrowingBlocks, withDefinitions } from './markdownBlocks';
import { collectLocalBaseRefs, collectStreamingLocalBaseRefs } from './localPaths';
import type { ImageAssetMap } from './imageSources';
import { normalizeMarkdownForRender, prepareAssistantBlocks, prepareAssistantText, prepareAssistantTextWhole, type TextPreparationOptions } from './prepareText';
import { repairModelMarkdown } from './markdownRepair';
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
    ['the items of a list stay together, loose or not', '1. one\n\n1. two\n\n- three\n\nAfter\n\n- other', ['1. one\n\n1. two\n\n- three\n\n', 'After\n\n', '- other']],
    ['display math runs over blank lines', 'a\n\n$$\nx\n\ny\n$$\n\nb', ['a\n\n', '$$\nx\n\ny\n$$\n\n', 'b']],
    ['raw HTML that blank lines do not end', 'a\n\n<!-- note\n\nstill -->\n\nb\n\n<pre>\n\n</pre>\n\nc', ['a\n\n', '<!-- note\n\nstill -->\n\n', 'b\n\n', '<pre>\n\n</pre>\n\n', 'c']],
  ])('%s', (_name, text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
    expect(markdownBlocks(text).join('')).toBe(text);
  });

  it('cuts a text that grows piece by piece as it cuts the whole text', () => {
    const text = '# Growing\n\nFirst.\n\n- a\n\n- b\n\n```\ncode\n\nmore\n```\n\nLast words\n\nEnd';
    for (let cut = 0; cut <= text.length; cut += 3) expect(markdownBlocks(text.slice(0, cut)).join('')).toBe(text.slice(0, cut));
    expect(markdownBlocks(text)).toEqual(['# Growing\n\n', 'First.\n\n', '- a\n\n- b\n\n', '```\ncode\n\nmore\n```\n\n', 'Last words\n\n', 'End']);
  });
});

describe('the blocks of a text that grows', () => {
  it('keep a list item whose marker came in two pieces with its list', () => {
    const text = 'Intro\n\n1. one\n\n2. two\n\nAfter';
    // One character a piece: "2" alone starts no list item, "2. two" continues the list.
    for (let cut = 0; cut < text.length; cut += 1) markdownBlocks(text.slice(0, cut));
    expect(markdownBlocks(text)).toEqual(['Intro\n\n', '1. one\n\n2. two\n\n', 'After']);
    const growing = newGrowingBlocks();
    for (const piece of text.split(/(?<=2)/)) growBlocks(growing, piece);
    expect(blocksWithTail(growing, '')).toEqual(['Intro\n\n', '1. one\n\n2. two\n\n', 'After']);
  });
});

describe('what only the whole answer defines', () => {
  it('reads link definitions with the blocks that refer to them, and no others', () => {
    const blocks = markdownBlocks('See [the report][Ref] and [docs].\n\nNothing here.\n\n```\n[ref]: https://not.this\n```\n\n[ref]: https://a.example/r\n[Docs]: <https://a.example/d> "Docs"\n\ntext\n[x]: https://not.a.definition');
    const features = documentFeatures(blocks);
    expect([...features.definitions.keys()]).toEqual(['ref', 'docs']);
    expect(features.wholeOnly).toBe(false);
    expect(withDefinitions(blocks[0], features)).toBe('See [the report][Ref] and [docs].\n\n[ref]: https://a.example/r\n[Docs]: <https://a.example/d> "Docs"\n');
    expect(withDefinitions(blocks[1], features)).toBe(blocks[1]);
  });

  it.each([
    ['a footnote', 'Text[^1].\n\n[^1]: The note.'],
    ['a definition over two lines', 'See [a].\n\n[a]:\n  https://a.example'],
  ])('draws an answer with %s as one block once it has ended', (_name, text) => {
    expect(answerBlocks(text, false)).toHaveLength(1);
    expect(answerBlocks(text, true)).toHaveLength(2);
  });
});

describe('an answer prepared block by block', () => {
  // Without numbered lists or appendix sections both variants prepare a text as the whole-text steps do.
  it.each<[string, string]>([
    ['a heading glued to a sentence', '好的。## 结论\n\n正文'],
    ['a text drawing between blank lines', 'Layout:\n\n┌──┐\n│ a │\n└──┘\n\nDone'],
    ['a bare image path on its own line', 'The chart:\n\n./outputs/chart.png\n\nEnd'],
    ['a heading without its space and a fence with blank lines', '##Title\n\n```\n# not a heading\n\n##also not\n```\n\n###Last'],
    ['a table glued to a heading', '## Numbers | a | b |\n|---|---|\n| 1 | 2 |'],
    ['a fence glued to a heading, closing blocks later (a finished answer is prepared whole)', '## Code```python\na = 1\n\n# a comment\n\nb = 2\n```\n\nAfter'],
  ])('%s', (_name, text) => {
    const whole = normalizeMarkdownForRender(repairModelMarkdown(text)).trim();
    expect(prepareAssistantText(text, { variant: 'message' })).toBe(whole);
    if (!text.includes('```python')) expect(prepareAssistantText(text, { variant: 'streaming' })).toBe(whole);
  });

  it('counts numbered items on across blocks, and drops the appendix while the text grows', () => {
    const text = '1. one\n\n1. two\n\n- aside\n\n1. three\n\n## Sources\n- [S1] a source\n\n## Next\n\nkept';
    for (let cut = 1; cut <= text.length; cut += 5) prepareAssistantText(text.slice(0, cut), { variant: 'streaming', hideAppendixSections: true });
    expect(prepareAssistantText(text, { variant: 'streaming', hideAppendixSections: true })).toBe('1. one\n\n2. two\n\n- aside\n\n3. three\n\n## Next\n\nkept');
  });
});

describe('a streaming answer prepared piece by piece', () => {
  const section = (n: number) => [
    `### Finding ${n}`,
    `The run ${n} agrees with the [report](https://example.org/${n}) within **2 %**; the outlier is weighed again.`,
    '',
    '1. first step',
    '1. second step',
    '',
    '- an aside that does not end the numbering',
    '',
    '7. a step numbered by the model',
    '',
    '| Column | Mass (g) |',
    '|---|---|',
    `| ${n} | ${n * 3} |`,
    '',
    '```python',
    'steps = 1',
    '',
    '1. not a list item',
    '```',
    '',
    'Layout:',
    '',
    '┌──┐',
    '│ a │',
    '└──┘',
    '',
    `./outputs/chart-${n}.png`,
    '',
  ].join('\n');
  const sections = (from: number, count: number) => Array.from({ length: count }, (_, i) => section(from + i)).join('\n');
  const verification = '## Verification\n\n- the masses were weighed twice\n- the third step was repeated\n\n';
  const sources = '## Sources\n\n- [S1] the report\n\n';
  const plain = sections(1, 12);
  // Each answer streams after the one above it, so each starts where the kept state of another stands.
  const answers: [string, string][] = [
    ['a long answer without sections', plain],
    ['the same answer again', plain],
    ['another answer sharing its first blocks, numbered on differently', `${sections(1, 2)}\n3. a third step\n\n${sections(20, 6)}`],
    ['an earlier line changed', plain.replace('Finding 2', 'Finding two')],
    ['a verification section and no markers', `${sections(1, 4)}\n${verification}${sections(5, 4)}`],
    ['a verification section, then markers', `${sections(1, 3)}\n${verification}${sections(4, 3)}\nAs measured [S1].\n\n${sources}${sections(7, 2)}`],
    ['markers, then a verification section', `${sections(1, 3)}\nAs measured [S1][S2].\n\n${verification}${sections(4, 3)}`],
    ['a heading glued to the text before it', `${sections(1, 2)}\nDone.## Verification\n\n- checked\n\n${sections(3, 2)}`],
    ['an answer whose last finished block is a numbered list', `${sections(1, 2)}\n1. a\n1. b\n\nThe end`],
    ['a short numbered answer after it', '1. one\n\n1. two'],
    ['an answer that starts with blank lines and a list run on by its next block', `\n\n\n- a\n- b\n\n- c after a blank line\n\n${sections(1, 2)}`],
    ['the first answer again after all of these', plain],
  ];
  const assets: ImageAssetMap = new Map([['chart-2', {
    imageRef: 'chart-2', sourceType: 'local', originalSource: './outputs/chart-2.png', originKind: 'tool', preferredTransport: 'local',
    mime: 'image/png', latestSignedUrl: null, previewSource: { sourceType: 'local', pathOrUrl: '/ws/outputs/chart-2.png', mime: 'image/png' },
  }]]);
  const options: [string, TextPreparationOptions][] = [
    ['as the turn list shows it', { variant: 'streaming', hideAppendixSections: true }],
    ['with the appendix and an image map', { variant: 'streaming', imageAssetMap: assets }],
  ];

  it.each(options)('equals the whole-text preparation at every piece, %s', (_name, option) => {
    for (const [name, answer] of answers) {
      // Pieces of 1 to 11 characters, as a model's stream sends them.
      for (let end = 0, n = 0; end < answer.length; n += 1) {
        end = Math.min(answer.length, end + 1 + ((n * 7) % 11));
        const text = answer.slice(0, end);
        const prepared = prepareAssistantText(text, option);
        const whole = prepareAssistantTextWhole(text, option);
        if (prepared !== whole) {
          expect.fail(`${name}: differs after ${end} characters:\n${prepared.slice(-200)}\n--- whole:\n${whole.slice(-200)}`);
        }
        // The drawing is given the prepared text's blocks, cut without joining it.
        const blocks = prepareAssistantBlocks(text, option);
        const wholeBlocks = markdownBlocks(whole);
        if (blocks.length !== wholeBlocks.length || blocks.some((block, i) => block !== wholeBlocks[i])) {
          expect.fail(`${name}: blocks differ after ${end} characters:\n${JSON.stringify(blocks.slice(-3))}\n--- whole:\n${JSON.stringify(wholeBlocks.slice(-3))}`);
        }
      }
    }
  });

  it('drops a verification section only while no markers show, as the whole text does', () => {
    const text = `${sections(1, 1)}\n${verification}After.`;
    const option: TextPreparationOptions = { variant: 'streaming' };
    expect(prepareAssistantText(text, option)).not.toContain('weighed twice');
    expect(prepareAssistantText(`${text}\n\nAs measured [S1].`, option)).toContain('weighed twice');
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

describe('a finished answer prepared again', () => {
  const answer = [
    '## Results',
    'The run agrees with the [report](https://example.org/r) [[source:1]] and [[source:2]].',
    '',
    '1. first\n1. second',
    '',
    '![chart](./outputs/chart-2.png)',
    '',
    '## Sources',
    '- [[source:1]] one',
    '',
  ].join('\n');
  const fresh = (text: string, options: TextPreparationOptions) => markdownBlocks(prepareAssistantTextWhole(text, options)).join('');
  const chart: ImageAssetMap = new Map([['chart-2', {
    imageRef: 'chart-2', sourceType: 'local', originalSource: './outputs/chart-2.png', originKind: 'tool', preferredTransport: 'local',
    mime: 'image/png', latestSignedUrl: null, previewSource: { sourceType: 'local', pathOrUrl: '/ws/outputs/chart-2.png', mime: 'image/png' },
  }]]);
  const sameChart: ImageAssetMap = new Map(chart);

  // Each step prepares after the one before, so a step that changes one input shows whether the kept
  // text of the step before is given in place of its own.
  it.each<[string, string, TextPreparationOptions]>([
    ['the first preparation', answer, {}],
    ['the same text and options again', answer, {}],
    ['an equal copy of the text', `${answer.slice(0, 10)}${answer.slice(10)}`, {}],
    ['source cards shown', answer, { showSourceCards: true }],
    ['a hidden id', answer, { showSourceCards: true, hiddenIntermediateIds: ['1'] }],
    ['another hidden id, same count', answer, { showSourceCards: true, hiddenIntermediateIds: ['2'] }],
    ['appendix sections hidden', answer, { showSourceCards: true, hiddenIntermediateIds: ['2'], hideAppendixSections: true }],
    ['an image map', answer, { imageAssetMap: chart }],
    ['another map of the same images', answer, { imageAssetMap: sameChart }],
    ['no image map again', answer, {}],
    ['an earlier line changed, same length', answer.replace('first', 'First'), {}],
    ['the text shorter', answer.slice(0, 40), {}],
    ['the streaming variant between', answer, { variant: 'streaming' }],
    ['the message variant after it', answer, { variant: 'message' }],
  ])('%s', (_name, text, options) => {
    expect(prepareAssistantText(text, options)).toBe(fresh(text, options));
  });
});
