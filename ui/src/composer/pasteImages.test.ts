// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { failureTextIn } from '../i18n/pageText';
import { clipboardImages, encodePastedImages, savedPastedFiles } from './pasteImages';

const item = (kind: string, type: string, file: File | null = null) => ({ kind, type, getAsFile: () => file });
const png = (name: string, content = 'x') => new File([content], name, { type: 'image/png' });

describe('clipboardImages', () => {
  it('counts only image files and notes text beside them', () => {
    const a = png('a.png');
    const clip = clipboardImages({
      items: [item('string', 'text/plain'), item('file', 'image/png', a), item('file', 'application/pdf', new File(['p'], 'p.pdf')), item('file', 'image/gif')],
      types: ['text/plain', 'Files'],
    });
    expect(clip).toEqual({ files: [a, null], hasText: true });
    expect(clipboardImages({ items: [item('file', 'image/png', a)], types: ['Files'] }).hasText).toBe(false);
    expect(clipboardImages({ types: ['text/html'] })).toEqual({ files: [], hasText: true });
    expect(clipboardImages(null)).toEqual({ files: [], hasText: false });
  });
});

describe('encodePastedImages', () => {
  const read = (urls: Record<string, string | Error>) => async (file: File) => {
    const url = urls[file.name];
    if (url instanceof Error) throw url;
    return url;
  };

  it('sends the base64 part with the name when there is one and the type, else image/png', async () => {
    const unnamedNoType = new File(['y'], '');
    const images = await encodePastedImages([png('a.png'), null, unnamedNoType], read({ 'a.png': 'data:image/png;base64,QUJD', '': 'data:;base64,eQ==' }));
    expect(images).toEqual([
      { name: 'a.png', mimeType: 'image/png', dataBase64: 'QUJD' },
      { mimeType: 'image/png', dataBase64: 'eQ==' },
    ]);
  });

  it.each([
    ['an empty encoding', [png('a.png')], { 'a.png': 'data:image/png;base64,' }, 'Unable to encode pasted image: a.png', '无法编码粘贴的图片：a.png'],
    ['an empty encoding without a name', [png('')], { '': 'data:image/png;base64,' }, 'Unable to encode pasted image: unnamed image',
      '无法编码粘贴的图片：未命名图片'],
    ['a read failure', [png('b.png')], { 'b.png': new Error('denied') }, 'Unable to read pasted image: b.png', '无法读取粘贴的图片：b.png'],
    ['a read failure without a name', [png('')], { '': new Error('denied') }, 'Unable to read pasted image: unnamed file', '无法读取粘贴的图片：未命名文件'],
    ['no file at all', [null], {}, 'No readable image data found in clipboard.', '剪贴板中没有可读取的图片数据。'],
  ])('fails on %s, in the page\'s language', async (_name, files, urls, message, chinese) => {
    const failure = await encodePastedImages(files, read(urls as Record<string, string | Error>)).catch((e: unknown) => e);
    expect(failureTextIn(failure, 'en')).toBe(message);
    expect(failureTextIn(failure, 'zh')).toBe(chinese);
  });

  it('reads a real file as a data URL', async () => {
    expect(await encodePastedImages([png('c.png', 'ABC')])).toEqual([{ name: 'c.png', mimeType: 'image/png', dataBase64: 'QUJD' }]);
  });
});

describe('savedPastedFiles', () => {
  it('keeps the answered files that have a path', () => {
    expect(
      savedPastedFiles([
        { name: 'a.png', path: '/s/a.png', size: 3, mimeType: 'image/png' },
        { name: 'b.png', path: ' ' },
        'junk',
        { path: '/s/c.png', mimeType: '' },
      ]),
    ).toEqual([
      { name: 'a.png', path: '/s/a.png', size: 3, mimeType: 'image/png' },
      { path: '/s/c.png' },
    ]);
    expect(savedPastedFiles(null)).toEqual([]);
  });
});
