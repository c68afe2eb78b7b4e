import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import Markdown from 'react-markdown';
import { assistantMarkdownOptions, liveMarkdownOptions } from './markdownPipeline';
import { buildSourceReferenceRegistry } from './sourceRegistry';

function addresses(markdown: string): string[] {
  const html = renderToStaticMarkup(createElement(Markdown, { ...assistantMarkdownOptions(markdown), children: markdown }));
  return [...html.matchAll(/<(?:a|img)\b[^>]*?\b(?:href|src)="([^"]*)"/g)].map((m) => m[1].replace(/&amp;/g, '&'));
}

describe('addresses of links and images', () => {
  it.each<[string, string, string]>([
    ['a Windows path', '[r](C:\\Users\\me\\report.md)', 'C:\\Users\\me\\report.md'],
    ['a Windows image path in angle brackets with a space', '![c](<D:\\My Files\\chart 1.png>)', 'D:\\My Files\\chart 1.png'],
    ['a relative path with a space', '[d](<./my data/a.csv>)', './my data/a.csv'],
    ['Chinese names', '![图](./输出/图表.png)', './输出/图表.png'],
    ['a bare Chinese image name', '![图](结果图.png)', '结果图.png'],
    ['a session handle', '[o](<@session/outputs/final report.md>)', '@session/outputs/final report.md'],
    ['a percent sign in a file address', '[f](file:///tmp/100%.png)', 'file:///tmp/100%.png'],
    ['a reference link to a local path', '[r][d]\n\n[d]: <./my dir/a.md>', './my dir/a.md'],
    ['a web address stays encoded', '[w](<https://example.com/报告 1?q=a b>)', 'https://example.com/%E6%8A%A5%E5%91%8A%201?q=a%20b'],
    ['a web image stays encoded', '![w](<https://cdn.example.com/a b.png>)', 'https://cdn.example.com/a%20b.png'],
    ['an unsafe scheme is emptied', '[x](javascript:alert(1))', ''],
    ['an unsafe scheme with a slash is emptied', '[x](<javascript:alert(1)//C:\\a b>)', ''],
  ])('%s', (_name, markdown, expected) => {
    expect(addresses(markdown)).toEqual([expected]);
  });
});

const CALL = '{"name": "files", "arguments": {"action": "cat", "path": "@session/notes.txt"}}';

/**
 * The elements an answer renders to and its text as a reader sees it (paragraph breaks as blank lines),
 * the same finished and while it streams.
 */
function rendered(markdown: string): { elements: string[]; text: string } {
  const html = renderToStaticMarkup(createElement(Markdown, { ...assistantMarkdownOptions(markdown), children: markdown }));
  const registry = buildSourceReferenceRegistry(markdown);
  const live = renderToStaticMarkup(createElement(Markdown, { ...liveMarkdownOptions(() => registry), children: markdown }));
  expect(live).toBe(html);
  const elements = [...new Set([...html.matchAll(/<([a-zA-Z][\w-]*)/g)].map((m) => m[1]))];
  const text = html
    .replace(/<\/p>\s*<p>/g, '\n\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#x27;/g, "'")
    .replace(/&amp;/g, '&');
  return { elements, text };
}

describe('text shaped like a tag', () => {
  it.each<[string, string, string[]]>([
    ['a tool call written as text', `<tool_call>${CALL}</tool_call>`, ['p']],
    ['a tool call on lines of its own', `<tool_call>\n${CALL}\n</tool_call>`, ['p']],
    ['a tag with a valid HTML name opening a line', `<tool-call>\n${CALL}\n</tool-call>\n\nAfter it.`, ['p']],
    ['an unknown inline tag', 'Use <foo>bar</foo> here.', ['p']],
    ['chat template markers', '<|im_start|>assistant\nHello<|im_end|>', ['p']],
    ['a comment', 'Before <!-- kept --> after.', ['p']],
    ['a placeholder in a sentence', 'Run it as tool <file> [--all].', ['p']],
    ['markup that would run', '<script>alert(1)</script> <img src=x onerror="alert(1)"> <b onclick="x()">bold</b>', ['p']],
    ['a block of markup', '<div onmouseover="alert(1)">\n<iframe src="page.html"></iframe>\n</div>', ['p']],
  ])('%s is drawn as written, and none of it as markup', (_name, markdown, elements) => {
    expect(rendered(markdown)).toEqual({ elements, text: markdown });
  });

  it('leaves the Markdown around it and autolinks as they are', () => {
    expect(rendered('**<kbd>Ctrl</kbd>** and `<code>` at <https://example.com/a>')).toEqual({
      elements: ['p', 'strong', 'code', 'a'],
      text: '<kbd>Ctrl</kbd> and <code> at https://example.com/a',
    });
  });
});
