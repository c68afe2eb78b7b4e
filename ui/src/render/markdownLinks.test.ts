import { describe, expect, it } from 'vitest';
import { buildImageAssetMap } from './imageSources';
import { classifyMarkdownLink, isBareSourceMarker, sourceIdFromHref } from './markdownLinks';
import { planMarkdownImage } from './markdownImage';

describe('links in answers', () => {
  const context = { sessionId: 's1', localBaseDir: '/ws' };
  it.each<[string, string, string, ReturnType<typeof classifyMarkdownLink>]>([
    ['a source link', '#source-S2', '[S2]', { kind: 'source', id: 'S2' }],
    ['a source link in any case, id normalised', '#SOURCE-s02', 'x', { kind: 'source', id: 'S2' }],
    ['a source link without a valid id', '#source-S0', '[S0]', { kind: 'text' }],
    ['an artifact address', 'https://h.example/artifacts/session/outputs/a.md', 'a', { kind: 'local', path: '@session/outputs/a.md' }],
    ['a session link of this session', 'session://s1/reports/r.html', 'r', { kind: 'local', path: '@session/reports/r.html' }],
    ['a handle', '@session/outputs/', 'out', { kind: 'local', path: '@session/outputs/' }],
    ['local text behind an emptied address', '', './data/x.csv', { kind: 'local', path: './data/x.csv' }],
    ['a relative path without an extension: a folder or file of the session', 'docs/readme', 'readme', { kind: 'local', path: 'docs/readme' }],
    ['a file of the session by its bare name', 'budget.xlsx', 'budget.xlsx', { kind: 'local', path: './budget.xlsx' }],
    ['a web page', 'https://example.com/a', 'a', { kind: 'external', url: 'https://example.com/a' }],
    ['a mail address', 'mailto:x@example.com', 'mail', { kind: 'external', url: 'mailto:x@example.com' }],
    ['an address the filter emptied', '', 'click', { kind: 'text' }],
    ['a page fragment', '#intro', 'intro', { kind: 'text' }],
    ['a file of a subfolder with a fragment', 'sub/notes.md#sub-notes', 'with fragment', { kind: 'local', path: 'sub/notes.md' }],
  ])('%s', (_name, href, text, expected) => {
    expect(classifyMarkdownLink(href, text, context)).toEqual(expected);
  });

  it('reads source ids and tells the bare marker form', () => {
    expect(sourceIdFromHref('#source-%E0')).toBeNull();
    expect(sourceIdFromHref('#sources')).toBeNull();
    expect(isBareSourceMarker(' [ s3 ] ', 'S3')).toBe(true);
    expect(isBareSourceMarker('Solar report', 'S3')).toBe(false);
    expect(isBareSourceMarker('[S3] more', 'S3')).toBe(false);
  });
});

describe('images in answers', () => {
  const assets = buildImageAssetMap([
    { image_ref: 'img_1', source_type: 'local', original_source: '/ws/figs/chart.png' },
    { image_ref: 'img_2', source_type: 'remote', original_source: 'https://cdn.example.com/p/photo.jpg' },
  ]);
  it.each<[string, string, string, string, ReturnType<typeof planMarkdownImage>]>([
    ['a local path, named by its alt', './out/fig.png', 'Figure 1', '', { source: { kind: 'local', path: './out/fig.png' }, raw: './out/fig.png', name: 'Figure 1' }],
    ['a session handle, named by its title', '@session/outputs/a.png', '', 'Chart', { source: { kind: 'local', path: '@session/outputs/a.png' }, raw: '@session/outputs/a.png', name: 'Chart' }],
    ['an asset by file name, named by its file', 'chart.png', '', '', { source: { kind: 'local', path: '/ws/figs/chart.png' }, raw: 'chart.png', name: 'chart.png' }],
    ['a remote asset shown directly', 'photo.jpg', 'p', '', { source: { kind: 'direct', url: 'https://cdn.example.com/p/photo.jpg' }, raw: 'photo.jpg', name: 'p' }],
    ['a web address without an image extension', 'https://x.example/render?id=3', '', '', { source: { kind: 'direct', url: 'https://x.example/render?id=3' }, raw: 'https://x.example/render?id=3', name: 'render' }],
    ['something that names no image', 'notes', '', '', { source: { kind: 'unknown' }, raw: 'notes', name: 'notes' }],
    // The address is read as a link's: escapes decoded, a stray percent sign kept.
    ['a name with an escaped space', 'my%20chart.png', '', '', { source: { kind: 'local', path: 'my chart.png' }, raw: 'my%20chart.png', name: 'my chart.png' }],
    ['an escaped Chinese name', '%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png', '', '', { source: { kind: 'local', path: '图表 一.png' }, raw: '%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png', name: '图表 一.png' }],
    ['an escaped percent sign and a stray one', 'out/100%25%.png', '', '', { source: { kind: 'local', path: 'out/100%%.png' }, raw: 'out/100%25%.png', name: '100%%.png' }],
  ])('%s', (_name, src, alt, title, expected) => {
    expect(planMarkdownImage(src, alt, title, assets)).toEqual(expected);
  });

  it('has no plan without a source', () => {
    expect(planMarkdownImage('  ', 'alt', undefined)).toBeNull();
    expect(planMarkdownImage(undefined, 'alt', undefined)).toBeNull();
  });
});
