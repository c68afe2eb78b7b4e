import { describe, expect, it } from 'vitest';
import { fenceTextArt, fixHeadingSpacing, repairModelMarkdown } from './markdownRepair';
import { prepareAssistantText, prepareFinishedAnswer } from './prepareText';

const lines = (...parts: string[]) => parts.join('\n');

describe('repairModelMarkdown', () => {
  it.each([
    ['heading with an inline numbered list', '## 步骤 1. 检索 2. 阅读', lines('## 步骤', '', '1. 检索', '2. 阅读')],
    ['heading with an inline dash list', '### Plan - **A** one - **B** two', lines('### Plan', '', '- **A** one', '- **B** two')],
    ['heading with bold labels', '## 结论 **优点**：快 **缺点**：贵', lines('## 结论', '', '**优点**：快  ', '**缺点**：贵')],
    ['heading ending with a bold label', '## Summary **Key points:**', lines('## Summary', '', '**Key points:**')],
    ['heading with a glued heading', '## 背景。### 细节', lines('## 背景。', '', '### 细节')],
    ['heading with a trailing rule', '## Title ---', lines('## Title', '', '---')],
    ['line ending with a glued heading after a Chinese full stop', '这是结论。## 下一节', lines('这是结论。', '', '## 下一节')],
    ['glued heading after an English full stop and a space stays', 'This is done. ## Next', 'This is done. ## Next'],
    ['a "#" run inside an address stays', 'See https://x.example/a。##b', 'See https://x.example/a。##b'],
    ['line that is an inline numbered list', '1. one 2. two 3. three', lines('1. one', '2. two', '3. three')],
    ['single list item stays', '1. only one', '1. only one'],
    ['line that is an inline dash list', '-第一项 -第二项', lines('- 第一项', '- 第二项')],
    ['heading with a fence marker', lines('## Code ```js', 'x()', '```'), lines('## Code', '```js', 'x()', '```')],
    ['lines inside a fence stay', lines('```', '## a 1. b 2. c', '```'), lines('```', '## a 1. b 2. c', '```')],
    ['heading glued to a table header row', lines('## 表格 | a | b |', '|---|---|'), lines('## 表格', '| a | b |', '|---|---|')],
    ['heading glued to a header row over short delimiter cells', lines('## 表格 | a | b |', '|:-|-:|'), lines('## 表格', '| a | b |', '|:-|-:|')],
    ['line ending with a glued heading and a header row', lines('见下表。## 对比 | a | b |', '|--|--|'), lines('见下表。', '', '## 对比', '| a | b |', '|--|--|')],
  ])('%s', (_name, input, output) => {
    expect(repairModelMarkdown(input)).toBe(output);
  });

  it('splits a run-on numbered Chinese heading only under its length and punctuation conditions', () => {
    expect(repairModelMarkdown('### 1.技术路线通过3种方法完成电池材料的筛选与验证工作，并给出结论。成本分析：较低')).toBe(
      lines('### 1. 技术路线', '', '通过3种方法完成电池材料的筛选与验证工作，并给出结论。', '', '成本分析：较低'),
    );
    // The rest is too short and has no punctuation.
    expect(repairModelMarkdown('### 1.技术路线通过筛选')).toBe('### 1.技术路线通过筛选');
    // A title with a colon is no title.
    expect(repairModelMarkdown('### 1.路线：通过3种方法完成电池材料的筛选与验证工作')).toBe('### 1.路线：通过3种方法完成电池材料的筛选与验证工作');
    expect(repairModelMarkdown('### 1. Method based on three samples, tested in 2 rounds')).toBe(
      '### 1. Method based on three samples, tested in 2 rounds',
    );
  });
});

describe('heading spacing and text drawings', () => {
  it('puts one space after the "#" run and a number mark, not inside fences or decimals', () => {
    expect(fixHeadingSpacing(lines('##标题', '#1、第一', '## 1.5 版本', '```', '##raw', '```'))).toBe(
      lines('## 标题', '# 1、 第一', '## 1.5 版本', '```', '##raw', '```'),
    );
  });

  it.each([
    ['box drawing', lines('┌──┐', '└──┘'), lines('```text', '┌──┐', '└──┘', '```')],
    ['pipes in two lines', lines('a | b | c', 'd | e | f'), lines('```text', 'a | b | c', 'd | e | f', '```')],
    ['a real table stays', lines('| a | b |', '|---|---|', '| 1 | 2 |'), lines('| a | b |', '|---|---|', '| 1 | 2 |')],
    ['a table with one-dash delimiter cells stays', lines('| a | b |', '|:-|-:|', '| 1 | 2 |'), lines('| a | b |', '|:-|-:|', '| 1 | 2 |')],
    ['a table with two-dash delimiter cells stays', lines('| a | b |', '|--|--|', '| 1 | 2 |'), lines('| a | b |', '|--|--|', '| 1 | 2 |')],
    ['a drawing inside a fence stays', lines('```', '┌──┐', '└──┘', '```'), lines('```', '┌──┐', '└──┘', '```')],
    ['one line is no drawing', '=====', '====='],
  ])('%s', (_name, input, output) => {
    expect(fenceTextArt(input)).toBe(output);
  });
});

describe('prepareAssistantText', () => {
  const answer = lines(
    'Cells degrade [S1, S2].',
    '- [S2]',
    '',
    '## Sources',
    '- [S1] web, "Study", https://a.example/x',
    '- [S2] artifact: tool bundle',
  );

  it('replaces the sources block by chips when a source is visible, and hides internal markers', () => {
    const { text, visibleSources } = prepareFinishedAnswer(answer, 'en');
    expect(visibleSources.map((s) => s.id)).toEqual(['S1']);
    expect(text).toBe('Cells degrade [S1].');
  });

  it('keeps the sources block without internal markers when no source is visible', () => {
    const onlyInternal = lines('Done [S1].', '', '## Sources', '- [S1] artifact: x');
    const { text, visibleSources } = prepareFinishedAnswer(onlyInternal, 'en');
    expect(visibleSources).toEqual([]);
    expect(text).toBe(lines('Done .', '', '## Sources', '- artifact: x'));
  });

  it('drops appendix sections and renumbers lists while streaming', () => {
    const streaming = lines('1. a', '- note', '5. b', '', '## Verification', 'ok', '', '## Search statistics', 'n=3', '# Next', '7. c');
    expect(prepareAssistantText(streaming, { variant: 'streaming' })).toBe(
      lines('1. a', '- note', '2. b', '', '## Search statistics', 'n=3', '# Next', '1. c'),
    );
    expect(prepareAssistantText(streaming, { variant: 'message', hideAppendixSections: true })).toBe(
      lines('1. a', '- note', '5. b', '', '# Next', '7. c'),
    );
  });

  it('gives an empty text for an empty text', () => {
    expect(prepareAssistantText('')).toBe('');
  });
});
