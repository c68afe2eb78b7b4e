// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { copyText } from './copyText';

function recordCopies(result: boolean) {
  const copied: string[] = [];
  document.execCommand = ((command: string) => {
    const area = document.activeElement as HTMLTextAreaElement | null;
    if (command === 'copy' && area?.tagName === 'TEXTAREA') copied.push(area.value.slice(area.selectionStart, area.selectionEnd));
    return result;
  }) as typeof document.execCommand;
  return copied;
}

describe('copyText', () => {
  it('copies through the hidden text area without a clipboard writer and leaves nothing behind', async () => {
    const copied = recordCopies(true);
    await copyText('line one\nline two', { document, clipboard: null });
    expect(copied).toEqual(['line one\nline two']);
    expect(document.querySelectorAll('textarea')).toHaveLength(0);
  });

  it('falls back after a failing writer and reports that failure when the copy command fails too', async () => {
    const copied = recordCopies(false);
    const refused = new Error('Not allowed');
    await expect(copyText('x', { document, clipboard: { writeText: async () => { throw refused; } } })).rejects.toBe(refused);
    await expect(copyText('x', { document, clipboard: null })).rejects.toThrow('Clipboard copy failed');
    expect(copied).toEqual(['x', 'x']);
    expect(document.querySelectorAll('textarea')).toHaveLength(0);
  });

  it('uses the writer when it works', async () => {
    const copied = recordCopies(true);
    const written: string[] = [];
    await copyText('y', { document, clipboard: { writeText: async (text) => void written.push(text) } });
    expect([written, copied]).toEqual([['y'], []]);
  });
});
