import { describe, expect, it } from 'vitest';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import Markdown from 'react-markdown';
import { assistantMarkdownOptions } from './markdownPipeline';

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
