import { describe, expect, it } from 'vitest';
import { addSnippet, mediaTypeOfPath, mergeAttachments, withSnippetBlock } from './attachments';

const ids = () => {
  let n = 0;
  return () => `id${++n}`;
};

describe('mergeAttachments', () => {
  it('replaces a file already selected in its place and appends new ones', () => {
    const first = mergeAttachments([], [{ path: ' /a/report.pdf ' }, { path: '/a/b.png', name: 'pic' }], 'picker', ids());
    const next = mergeAttachments(first, [{ path: '/a/report.pdf', size: 5 }, { path: '/c/pkg.skill' }], 'drop', () => 'x');
    expect(next.map((a) => [a.id, a.name, a.path, a.source, a.mimeType])).toEqual([
      ['attachment-x', 'report.pdf', '/a/report.pdf', 'drop', undefined],
      ['attachment-id2', 'pic', '/a/b.png', 'picker', 'image/png'],
      ['attachment-x', 'pkg.skill', '/c/pkg.skill', 'drop', 'application/x-ostrel-skill-package'],
    ]);
  });

  it.each([
    ['/x/a.zip', 'application/zip'],
    ['https://h/img.jpeg?x=1', 'image/jpeg'],
    ['/x/notes.txt', undefined],
  ])('media type of %s', (path, mime) => expect(mediaTypeOfPath(path)).toBe(mime));
});

describe('snippets', () => {
  it('normalises, cuts and keeps one copy of the same text', () => {
    const long = 'x'.repeat(12_500);
    let list = addSnippet([], { text: '  a\r\nb\u00a0c  ', sourceRole: 'assistant' }, ids(), 7);
    list = addSnippet(list, { text: 'a\nb c' }, ids(), 8);
    list = addSnippet(list, { text: '   ' }, ids(), 9);
    list = addSnippet(list, { text: long }, ids(), 10);
    expect(list.map((s) => s.text.length)).toEqual([5, 12_000]);
    expect(list[0]).toMatchObject({ text: 'a\nb c', sourceRole: 'assistant', createdAt: 7 });
  });

  it('appends the numbered block after the text', () => {
    const text = withSnippetBlock('Why?', [
      { id: 'c1', text: 'line one\nline two', sourceRole: 'assistant', sourceMessageId: 'assistant-1' },
      { id: 'c2', text: 'other' },
    ]);
    expect(text).toBe(
      'Why?\n\nSelected conversation context:\n1. Selected text (assistant message, assistant-1):\n   line one\n   line two\n\n2. Selected text:\n   other',
    );
    expect(withSnippetBlock('', [{ id: 'c', text: 't' }])).toBe('Selected conversation context:\n1. Selected text:\n   t');
  });
});
