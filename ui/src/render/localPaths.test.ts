import { describe, expect, it } from 'vitest';
import { buildImageAssetMap } from './imageSources';
import { collectLocalBaseRefs, inlineCodeLocalPath, isLocalPathLike, resolveLinkedLocalPath, resolveLocalPathRequest } from './localPaths';

describe('isLocalPathLike', () => {
  it.each<[string, boolean]>([
    ['@session', true], ['@session/a', true], ['@sessionx', false], ['@folder:ab/x', true], ['@folder:', false],
    ['@skillfs:n/SKILL.md', true], ['file:///tmp/a', true], ['C:/x', true], ['/etc', true], ['~/a', true],
    ['out/', true], ['out\\', true], ['report.md', true], ['report', false], ['a.verylongextension12345', false], ['', false],
  ])('%j: %s', (text, expected) => expect(isLocalPathLike(text)).toBe(expected));
});

describe('local path requests', () => {
  const answer = 'Files are in `outputs/figs/` and [the folder](./data/).\n```\n`ignored/`\n```';

  it('collects the folders the answer names, outside fences', () => {
    expect(collectLocalBaseRefs(answer)).toEqual(['outputs/figs/', './data/']);
    expect(collectLocalBaseRefs('See `a\\b\\` and `a/b/`')).toEqual(['a/b/']);
  });

  it.each<[string, string, string[], string]>([
    ['a bare image name joins the one named folder', 'plot.png', ['outputs/figs/'], 'outputs/figs/plot.png'],
    ['with two named folders it is passed unchanged', 'plot.png', ['a/', 'b/'], 'plot.png'],
    ['@session joins the workspace folder', '@session/outputs/r.md', [], '/home/u/ws/outputs/r.md'],
    ['a file address becomes a path', 'file:///tmp/a%20b.txt', [], '/tmp/a b.txt'],
    ['a file address with a drive', 'file:///C:/x/y.txt', [], 'C:\\x\\y.txt'],
    ['a file address with a host', 'file://server/share/a', [], '//server/share/a'],
    ['a stray percent sign stays', 'file:///tmp/100%.png', [], '/tmp/100%.png'],
    ['escapes around a stray percent sign are decoded', 'file:///tmp/my%20files/50%off%E5%9B%BE.png', [], '/tmp/my files/50%off图.png'],
    ['an escape that is no UTF-8 stays', 'file:///tmp/a%E0b.png', [], '/tmp/a%E0b.png'],
  ])('%s', (_name, path, refs, expected) => {
    const request = resolveLocalPathRequest(path, {
      sessionId: 's1', localBaseDir: '/home/u/ws', localBaseDirs: [' /mnt/a ', '/home/u/ws', '/mnt/a'], localBaseRefs: refs,
    });
    expect(request.path).toBe(expected);
    expect(request).toMatchObject({ sessionId: 's1', baseDir: '/home/u/ws', baseDirs: ['/mnt/a'] });
  });

  it('joins @session with backslashes onto a Windows workspace and leaves out empty fields', () => {
    expect(resolveLocalPathRequest('@session/out/a.md', { localBaseDir: 'C:\\ws' })).toEqual({ path: 'C:\\ws\\out\\a.md', baseDir: 'C:\\ws' });
  });

  it('replaces an image reference by its asset path', () => {
    const assets = buildImageAssetMap([{ image_ref: 'i1', source_type: 'local', original_source: '/ws/img/fig.png' }]);
    expect(resolveLocalPathRequest('@image:i1', { imageAssetMap: assets }).path).toBe('/ws/img/fig.png');
  });
});

describe('resolveLinkedLocalPath', () => {
  const context = { sessionId: 's1', localBaseDir: '/ws' };
  it.each<[string, string, string, string | null]>([
    ['artifact address', 'https://host.example/artifacts/session/outputs/r%201.md', 'r', '@session/outputs/r 1.md'],
    ['artifact address with a parent segment', 'https://host.example/artifacts/session/../x', 'r', null],
    ['session link of this session', 'session://s1/outputs/a.md', 'a', '@session/outputs/a.md'],
    ['session link without host', 'session:outputs/a.md', 'a', '@session/outputs/a.md'],
    ['session link outside outputs', 'session://s1/secrets/a.md', 'a', 'session://s1/secrets/a.md'],
    ['local address', './notes/a.md', 'a', './notes/a.md'],
    ['a file by its bare name, in the session folder', 'budget.xlsx', 'budget.xlsx', './budget.xlsx'],
    ['a bare name read as a URL path', 'Q3%20plan%E5%9B%BE.xlsx', 'plan', './Q3 plan图.xlsx'],
    ['a relative path read as a URL path', 'outputs/Q3%20plan.md', 'plan', 'outputs/Q3 plan.md'],
    ['a stray percent sign stays', 'outputs/50%off.md', 'sale', 'outputs/50%off.md'],
    ['a handle is taken as written', '@session/outputs/a%20b.md', 'a', '@session/outputs/a%20b.md'],
    // A folder, or a file without an extension, of the session by its path: followed, the page says what it is.
    ['a bare word names a file or folder of the session', 'outputs', 'the outputs', './outputs'],
    ['a bare name with a space, as an angle-bracketed address gives it', 'field surveys', 'surveys', './field surveys'],
    ['an escaped bare name read as a URL path', 'field%20surveys', 'surveys', './field surveys'],
    ['a folder by its file address', 'file:///ws/outputs', 'outputs', 'file:///ws/outputs'],
    ['a subfolder by its relative path, read as a URL path', 'outputs/my%20figs', 'figures', 'outputs/my figs'],
    ['the folder itself and its parent are no link', '..', 'up', null],
    ['a query alone is no file', '?page=2', 'next', null],
    ['a mail address is no file', 'mailto:a@example.com', 'write', null],
    // A fragment names a place in the file: the file opens.
    ['a bare name with a fragment', 'notes.md#part', 'part', './notes.md'],
    ['a subfolder path with a fragment, read as a URL path', 'sub/my%20notes.md#sub-notes', 'notes', 'sub/my notes.md'],
    ['an absolute path with a fragment', '/ws/notes.md#part', 'notes', '/ws/notes.md'],
    ['a file address with a fragment', 'file:///ws/notes.md#part', 'notes', 'file:///ws/notes.md'],
    ['an escaped "#" is part of the name', 'C%23%20notes.md', 'notes', './C# notes.md'],
    ['a "#" before any extension is part of the name', 'issue#12.md', 'issue', './issue#12.md'],
    ['a web link with a fragment stays a web link', 'https://example.com/a.md#part', 'a.md', null],
    ['a fragment is no file', '#notes.md', 'notes', null],
    ['local text with an empty address', '', '@session/outputs/x.csv', '@session/outputs/x.csv'],
    ['web link stays a web link', 'https://example.com/a.md', 'a.md', null],
    ['web link text is not used', 'https://example.com/', '/etc/passwd', null],
  ])('%s', (_name, href, text, expected) => {
    expect(resolveLinkedLocalPath(href, text, context)).toBe(expected);
  });
});

describe('inlineCodeLocalPath', () => {
  const context = { sessionId: 's1', localBaseDir: '/ws', localBaseRefs: ['outputs/figs/'] };
  it.each<[string, string | null]>([
    ['plot.png', 'plot.png'], [' ./notes/a.md ', './notes/a.md'], ['@session/outputs/x.csv', '@session/outputs/x.csv'],
    ['outputs/', 'outputs/'], ['C:\\data\\r.xlsx', 'C:\\data\\r.xlsx'],
    ['report.md', null], ['v1.2', null], ['and/or', null], ['https://x.example/a.png', null], ['a.png\nb.png', null],
    ['npm run build', null],
  ])('%j gives %j', (code, expected) => expect(inlineCodeLocalPath(code, context)).toBe(expected));
});
