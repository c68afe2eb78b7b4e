// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionOutputFile } from './outputsApi';
import { clearThumbnailCaches, htmlThumbnail, officeThumbnail, stillHtmlPage, type ThumbnailSources } from './outputThumbnails';

const file = (over: Partial<SessionOutputFile> = {}): SessionOutputFile => ({
  sessionId: 's1', sessionTitle: 'T', fileName: 'a.docx', relativePath: 'outputs/a.docx', absolutePath: '/w/outputs/a.docx',
  fileSize: 10, fileType: 'word', updatedAt: 1, ...over,
});

describe('output thumbnails', () => {
  beforeEach(() => clearThumbnailCaches());

  it('builds a still page: no scripts, frames or handlers, relative addresses against the file folder', () => {
    const page = stillHtmlPage(
      '<html><head><base href="https://evil.example/"><script>alert(1)</script></head>' +
      '<body onload="x()"><img src="chart.png"><iframe src="a"></iframe><object></object><embed><p>Hello</p></body></html>',
      '/w/out/page.html');
    const doc = new DOMParser().parseFromString(page, 'text/html');
    expect(doc.querySelectorAll('script, iframe, object, embed').length).toBe(0);
    expect([...doc.querySelectorAll('base')].map((b) => b.getAttribute('href'))).toEqual(['file:///w/out/']);
    expect(doc.body.hasAttribute('onload')).toBe(false);
    expect(doc.querySelector('style')?.textContent).toContain('animation:none');
    expect(doc.body.textContent).toBe('Hello');
  });

  it('shares one pending call per key and does not ask again for an Office file that failed until it changes', async () => {
    let fail = true;
    const sources: ThumbnailSources = {
      readText: vi.fn(async () => '<p>x</p>'),
      imagePreview: vi.fn(async () => 'data:image/png;base64,AA'),
      officeThumbnail: vi.fn(async () => {
        if (fail) throw new Error('no thumbnail');
        return 'data:image/png;base64,BB';
      }),
    };
    const first = officeThumbnail(file(), sources);
    expect(officeThumbnail(file(), sources)).toBe(first);
    await expect(first).rejects.toThrow('no thumbnail');
    expect(officeThumbnail(file(), sources)).toBeNull();
    fail = false;
    await expect(officeThumbnail(file({ updatedAt: 2 }), sources)).resolves.toBe('data:image/png;base64,BB');
    expect(sources.officeThumbnail).toHaveBeenCalledTimes(2);

    const page = htmlThumbnail(file({ fileType: 'html' }), sources);
    expect(htmlThumbnail(file({ fileType: 'html' }), sources)).toBe(page);
    await page;
    expect(sources.readText).toHaveBeenCalledTimes(1);
  });
});
