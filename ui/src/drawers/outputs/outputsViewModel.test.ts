import { describe, expect, it } from 'vitest';
import type { SessionOutputFile } from './outputsApi';
import { buildOutputsViewModel, folderFileUrl, hasOfficeThumbnail, isHtmlOutput, outputSizeText } from './outputsViewModel';

const file = (over: Partial<SessionOutputFile>): SessionOutputFile => ({
  sessionId: 's1', sessionTitle: 'Quarterly report', fileName: 'a.txt', relativePath: 'outputs/a.txt', absolutePath: '/w/s1/outputs/a.txt',
  fileSize: 10, fileType: 'text', updatedAt: 1, ...over,
});

const FILES = [
  file({ fileName: 'r.pdf', fileType: 'pdf', updatedAt: 50 }),
  file({ fileName: 'b.docx', fileType: 'word', updatedAt: 40 }),
  file({ fileName: 'a.docx', fileType: 'word', updatedAt: 40 }),
  file({ fileName: 't.xlsx', fileType: 'excel', updatedAt: 30 }),
  file({ fileName: 'p.png', fileType: 'image', updatedAt: 20, relativePath: 'outputs/charts/p.png' }),
  file({ sessionId: 's2', sessionTitle: 'Budget', fileName: 'page.html', fileType: 'html', updatedAt: 50 }),
  file({ sessionId: 's3', sessionTitle: 'Archive', fileName: 'z.zip', fileType: 'zip', updatedAt: 50 }),
];

describe('the outputs view model', () => {
  it('counts every category over all files and groups the matching files by session', () => {
    const view = buildOutputsViewModel(FILES, '', 'all');
    expect(Object.fromEntries(view.categories.map((c) => [c.key, c.count])))
      .toEqual({ all: 7, document: 3, spreadsheet: 1, slide: 0, image: 1, web: 1 });
    // Groups by latest time, ties by title; files by time, ties by name.
    expect(view.groups.map((g) => [g.sessionTitle, g.latestUpdatedAt])).toEqual([['Archive', 50], ['Budget', 50], ['Quarterly report', 50]]);
    expect(view.groups[2].files.map((f) => f.fileName)).toEqual(['r.pdf', 'a.docx', 'b.docx', 't.xlsx', 'p.png']);
    expect([view.totalCount, view.filteredCount]).toEqual([7, 7]);
  });

  it.each([
    ['part of a session title finds all its files', 'QUARTER', 'all', ['r.pdf', 'a.docx', 'b.docx', 't.xlsx', 'p.png']],
    ['a relative path', ' charts ', 'all', ['p.png']],
    ['a category keeps only its types', '', 'document', ['r.pdf', 'a.docx', 'b.docx']],
    ['search and category together', 'b.', 'document', ['b.docx']],
    ['a type in no category shows only under all', '', 'slide', []],
  ] as const)('%s', (_name, search, category, names) => {
    const view = buildOutputsViewModel(FILES, search, category);
    expect(view.groups.flatMap((g) => g.files.map((f) => f.fileName))).toEqual(names);
    expect(view.filteredCount).toBe(names.length);
    expect(view.totalCount).toBe(FILES.length);
  });

  it.each([
    [0, '0 B'], [-5, '0 B'], [Number.NaN, '0 B'], [1, '1 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
    [10240, '10 KB'], [5 * 1024 * 1024, '5.0 MB'], [3 * 1024 ** 4, '3072 GB'],
  ])('shows %s bytes as %s', (bytes, text) => {
    expect(outputSizeText(bytes)).toBe(text);
  });

  it.each([
    [{ fileType: 'html', absolutePath: '/a/x' }, true],
    [{ fileType: 'text', absolutePath: '/a/x.HTM' }, true],
    [{ fileType: 'text', absolutePath: '/a/x.html?v=1#top' }, true],
    [{ fileType: 'text', absolutePath: '/a/x.html.txt' }, false],
  ])('knows an HTML output: %o', (given, html) => {
    expect(isHtmlOutput(given)).toBe(html);
  });

  it.each([
    [{ fileType: 'excel', fileName: 'a.XLSX', absolutePath: '/a.XLSX' }, true],
    [{ fileType: 'excel', fileName: 'a.xls', absolutePath: '/a.xls' }, false],
    [{ fileType: 'word', fileName: '', absolutePath: '/w/a.docx' }, true],
    [{ fileType: 'pdf', fileName: 'a.docx', absolutePath: '/a.docx' }, false],
  ])('asks Office thumbnails only of zip-based files: %o', (given, asked) => {
    expect(hasOfficeThumbnail(given)).toBe(asked);
  });

  it.each([
    ['/home/u/s 1/outputs/page.html', 'file:///home/u/s%201/outputs/'],
    ['C:\\Users\\u\\out\\page.html', 'file:///C:/Users/u/out/'],
  ])('gives the folder of %s as %s', (path, url) => {
    expect(folderFileUrl(path)).toBe(url);
  });
});
