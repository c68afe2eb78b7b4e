import { describe, expect, it } from 'vitest';
import { isVisionInput } from './imageFormats';
import { markdownImageSources, rewriteMarkdownImages } from './imageMarkdown';
import {
  buildImageAssetMap, isLocalImagePath, isLocalPathReference, isRemoteImage, resolveImageReference,
  unionImages, withoutImages,
} from './imageSources';

const assets = buildImageAssetMap([
  { image_ref: 'img_1', source_type: 'local', original_source: '/ws/figs/chart.png',
    preview_source: { source_type: 'local', path_or_url: '/ws/.previews/chart.webp', mime: 'image/webp' } },
  { imageRef: 'img_2', sourceType: 'remote', originalSource: 'https://cdn.example.com/a/dup.png' },
  { image_ref: 'img_3', source_type: 'local', original_source: '/other/dup.png' },
  { image_ref: 'img_bad' },
]);

describe('image kinds', () => {
  it.each<[string, string | undefined, boolean, boolean]>([
    ['https://x.example/a/fig.PNG', undefined, true, false],
    ['https://x.example/render?id=3', undefined, false, false],
    ['https://x.example/render?id=3', 'image/png', true, false],
    ['figs/diagram.svg', undefined, false, true],
    ['notes.txt', undefined, false, false],
    ['blob-without-ext', 'IMAGE/JPG', false, true],
    ['', 'image/png', false, false],
  ])('%j (%s): remote %s, local %s', (path, mime, remote, local) => {
    expect(isRemoteImage(path, mime)).toBe(remote);
    expect(isLocalImagePath(path, mime)).toBe(local);
  });

  it('previews svg but never sends it as vision input', () => {
    expect(isVisionInput('figs/diagram.svg')).toBe(false);
    expect(isVisionInput('a.jpeg')).toBe(true);
  });

  it.each<[string, boolean]>([
    ['@session', true], ['@session/outputs/a.md', true], ['@folder:abc/x.csv', true], ['@folder:', false],
    ['@SKILLFS:name', true], ['#source-S1', false], ['session://s1/outputs', true], ['FILE:///tmp/a', true],
    ['https://x.example/a.png', false], ['https://x.example/page', false], ['mailto:a@b.c', false], ['data:image/png;base64,AA', false],
    ['C:\\Users\\a.txt', true], ['c:/x', true], ['ftp://host/file', false], ['~/notes', true], ['../up', true],
    ['dir/file', true], ['chart.png', true], ['report.md', false], ['', false],
  ])('%j is a local path reference: %s', (text, expected) => {
    expect(isLocalPathReference(text)).toBe(expected);
  });
});

describe('resolveImageReference', () => {
  it.each<[string, string, string | null, string | null]>([
    ['an asset reference', 'img_1', '/ws/.previews/chart.webp', 'img_1'],
    ['an @image: reference', '@image:img_1', '/ws/.previews/chart.webp', 'img_1'],
    ['a path equal to a candidate', '/ws/figs/chart.png', '/ws/.previews/chart.webp', 'img_1'],
    ['a relative path that ends a candidate', './figs/../figs/chart.png', '/ws/.previews/chart.webp', 'img_1'],
    ['a bare name held by one asset', 'chart.png', '/ws/.previews/chart.webp', 'img_1'],
    ['a bare name held by two assets stays a local path', 'dup.png', 'dup.png', null],
    ['an unknown remote image', 'https://y.example/z.gif', 'https://y.example/z.gif', null],
  ])('%s', (_name, reference, path, imageRef) => {
    const source = resolveImageReference(reference, 'markdown_image', assets);
    expect(source?.pathOrUrl ?? null).toBe(path);
    expect(source?.imageRef ?? null).toBe(imageRef);
  });

  it('matches bare names only for markdown images', () => {
    expect(resolveImageReference('chart.png', 'message_text', assets)?.imageRef).toBeUndefined();
    expect(resolveImageReference('report.md', 'message_text', assets)).toBeNull();
  });
});

describe('rewriteMarkdownImages', () => {
  it.each([
    ['a bold relative path alone on a line', '**figs/plot one.png**', '![plot one](<figs/plot one.png>)'],
    ['an asset reference alone on a line', '@image:img_1', '![@image:img_1](/ws/.previews/chart.webp)'],
    ['an image link to a known asset', 'See ![Chart](chart.png "t") here', 'See ![Chart](/ws/.previews/chart.webp "t") here'],
    ['an unresolved image link keeps its target', '![x](https://y.example/no-image)', '![x](https://y.example/no-image)'],
    ['a bare image label', 'Look: ![chart.png] ok', 'Look: ![chart](/ws/.previews/chart.webp) ok'],
    ['a name with brackets is escaped', 'a/[b].png', '![\\[b\\]](a/[b].png)'],
    ['a list item is no reference', '- chart.png', '- chart.png'],
    ['fenced lines stay', '```\nchart.png\n```', '```\nchart.png\n```'],
    ['indented code stays', '    chart.png', '    chart.png'],
    // An image address is read as a link's and written back so that the renderer reads the same path.
    ['an escaped name is written as its path', '![](my%20chart.png)', '![](<my chart.png>)'],
    ['an escaped Chinese name', '![](%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png)', '![](<图表 一.png>)'],
    ['an escaped percent sign stays escaped', '![](100%2525.png)', '![](100%2525.png)'],
    ['a raw name with a space', '![](my chart.png)', '![](<my chart.png>)'],
    ['a web address is taken as written', '![](https://y.example/a%20b.png)', '![](https://y.example/a%20b.png)'],
  ])('%s', (_name, markdown, expected) => {
    expect(rewriteMarkdownImages(markdown, assets)).toBe(expected);
  });
});

describe('image lists', () => {
  it('takes an image an answer names by its escaped name for the one a tool made', () => {
    const made = resolveImageReference('outputs/my chart.png', 'tool_result', new Map())!;
    const shown = markdownImageSources('![](outputs/my%20chart.png) ![](/ws/my%20chart.png)', 'assistant_markdown_image', new Map());
    // An absolute path is taken as written, as a link's is.
    expect(shown.map((s) => s.pathOrUrl)).toEqual(['outputs/my chart.png', '/ws/my%20chart.png']);
    expect(withoutImages([made], shown)).toEqual([]);
  });

  it('keeps the first of the same image and drops what the markdown already shows', () => {
    const shown = markdownImageSources('![c](chart.png)\n```\n![d](dup.png)\n```', 'assistant_markdown_image', assets);
    expect(shown.map((s) => s.imageRef)).toEqual(['img_1']);
    const a = resolveImageReference('img_1', 'images', assets)!;
    const b = resolveImageReference('https://y.example/z.gif', 'tool_result', assets)!;
    const gallery = unionImages([a, b], [{ ...b, label: 'again' }]);
    expect(gallery).toHaveLength(2);
    expect(withoutImages(gallery, shown)).toEqual([b]);
  });
});
