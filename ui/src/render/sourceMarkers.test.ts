import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import Markdown from 'react-markdown';
import { assistantMarkdownOptions } from './markdownPipeline';
import { listAnswerSources, normalizeSourceMarkerId, parseSourceEntries } from './sourceMarkers';
import { dropSections, sourcesBlockStart } from './sections';

function render(markdown: string, context = markdown): string {
  return renderToStaticMarkup(createElement(Markdown, { ...assistantMarkdownOptions(context), children: markdown }));
}

const chip = (id: string) => `<a href="#source-${id}">[${id}]</a>`;

describe('normalizeSourceMarkerId', () => {
  it.each([
    ['s03', 'S3'], [' S3 ', 'S3'], ['S12', 'S12'], ['S0', null], ['S', null], ['S1a', null], ['X1', null], ['S-1', null],
  ])('%j gives %j', (text, id) => expect(normalizeSourceMarkerId(text)).toBe(id));
});

describe('parseSourceEntries', () => {
  const answer = [
    'Battery cells degrade [S1, s02].',
    'Another claim [S3].',
    '',
    '## Sources',
    '- [S1] patent, `CN115000001A`, "Solid electrolyte", https://example.com/p/1/, locator: claim 1',
    '- [S2] web, https://news.example.com/a',
    '- [S1] paper, duplicate line loses',
  ].join('\n');

  it('reads list lines first, the first line of an id wins', () => {
    const entries = parseSourceEntries(answer);
    expect(entries.get('S1')).toMatchObject({
      sourceType: 'patent', sourceId: 'CN115000001A', title: 'Solid electrolyte',
      url: 'https://example.com/p/1/', locator: 'claim 1', fromList: true,
    });
    expect(entries.get('S2')).toMatchObject({ sourceType: 'web', url: 'https://news.example.com/a' });
    expect(entries.get('S2')?.sourceId).toBeUndefined();
  });

  it('gives ids without a list line the whole line that mentions them', () => {
    expect(parseSourceEntries(answer).get('S3')).toMatchObject({ raw: 'Another claim [S3].', fromList: false });
  });

  it('labels and sorts the answer sources, marking internal ones', () => {
    const text = [
      '- [S10] web, "Ten"',
      '- [S2] artifact: tool bundle 4',
      '- [S1] patent, US1234567B2, "Old title"',
      '- [S3] paper, doi:10.1/x "A study of EP3456789A1 cells"',
      '- [S4] search summary: matched 10',
      '- [S5]  plain   words',
    ].join('\n');
    expect(listAnswerSources(text, 'en')).toEqual([
      { id: 'S1', label: 'US1234567B2', isIntermediate: false },
      { id: 'S2', label: 'artifact: tool bundle 4', isIntermediate: true },
      { id: 'S3', label: 'EP3456789A1', isIntermediate: false },
      { id: 'S4', label: 'search summary: matched 10', isIntermediate: true },
      { id: 'S5', label: 'plain words', isIntermediate: false },
      { id: 'S10', label: 'Ten', isIntermediate: false },
    ]);
  });
});

describe('source marker links', () => {
  it.each([
    ['a group becomes one chip per id', 'Claim [S1, s02].', `<p>Claim ${chip('S1')} ${chip('S2')}.</p>`],
    ['duplicates in a group give one chip', 'Claim [s01,S1]', `<p>Claim ${chip('S1')}</p>`],
    ['S0 is no id', 'Claim [S0]', '<p>Claim [S0]</p>'],
    ['a group with other content stays text', 'See [S1, note]', '<p>See [S1, note]</p>'],
    ['a group followed by "(" is a link', 'See [S1](https://x.example)', '<p>See <a href="https://x.example">S1</a></p>'],
    ['code blocks are never touched', '```\n[S1]\n```', '<pre><code>[S1]\n</code></pre>'],
    ['inline code without a known source stays', 'Run `ls [S1]`', '<p>Run <code>ls [S1]</code></p>'],
    ['raw HTML is text around the chip, never markup', 'Hi <b>[S1]</b>', `<p>Hi &lt;b&gt;${chip('S1')}&lt;/b&gt;</p>`],
  ])('%s', (_name, markdown, html) => {
    expect(render(markdown)).toBe(html);
  });

  const context = ['Text.', '', '## Sources', '- [S1] patent, CN115000001A, "Solid electrolyte", https://example.com/p/1'].join('\n');

  it.each([
    ['a link that is the source keeps its text and gets the chip', '[Solid electrolyte [S1]](https://example.com/p/1/)',
      `<p><a href="https://example.com/p/1/">Solid electrolyte</a> ${chip('S1')}</p>`],
    ['a link that is not the source is left alone', '[Other page [S1]](https://other.example)',
      '<p><a href="https://other.example">Other page [S1]</a></p>'],
    ['inline code naming the source with its marker', 'Read `CN115000001A [S1]`',
      `<p>Read <a href="#source-S1">CN115000001A</a> ${chip('S1')}</p>`],
    ['inline code that is an exact label', 'Read `Solid electrolyte`', '<p>Read <a href="#source-S1">Solid electrolyte</a></p>'],
  ])('%s', (_name, markdown, html) => {
    expect(render(markdown, context)).toBe(html);
  });

  it('typesets math and shows a broken formula in red with the error as tooltip', () => {
    expect(render('Area $\\pi r^2$')).toContain('class="katex"');
    expect(render('```math\nE=mc^2\n```')).toContain('katex-display');
    const broken = render('Bad $\\frac{1}{$');
    expect(broken).toMatch(/color:#cc0000/);
    expect(broken).toMatch(/title="ParseError/);
  });

  it('drops unsafe link schemes and keeps local path references', () => {
    expect(render('[x](javascript:alert(1))')).toBe('<p><a href="">x</a></p>');
    expect(render('[y](@session/outputs/a.md)')).toBe('<p><a href="@session/outputs/a.md">y</a></p>');
  });
});

describe('sections', () => {
  const text = [
    'Answer',
    '## Verification',
    'checked',
    '```',
    '## Sources',
    '```',
    '**Sources:**',
    '- [S1] web',
    '## Next',
    'more',
  ].join('\n');

  it('finds the sources block outside fences', () => {
    expect(sourcesBlockStart(text.split('\n'))).toBe(6);
  });

  it('drops sections up to the next Markdown heading, with their fenced lines', () => {
    expect(dropSections(text, ['verification', 'sources'])).toBe('Answer\n## Next\nmore');
    expect(dropSections(text, ['sources'])).toBe(
      ['Answer', '## Verification', 'checked', '```', '## Sources', '```', '## Next', 'more'].join('\n'),
    );
  });
});
