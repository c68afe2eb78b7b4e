// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../chat/components/testRender';
import { PageTextError } from '../i18n/pageText';
import { readPreviewRequest } from './pageParams';
import { PreviewPage, type PreviewServices } from './PreviewPage';

describe('the preview page', () => {
  it('words a failed descriptor in the language it comes to speak, asking the core nothing again', async () => {
    const getDescriptor = vi.fn(() => Promise.reject(new PageTextError('preview.error.http', { status: 404 })));
    const listenForRefresh = vi.fn(async () => () => {});
    const services = { getDescriptor, listenForRefresh, sourceAction: 'download' } as unknown as PreviewServices;
    const request = readPreviewRequest('?documentId=a')!;
    const view = render(<PreviewPage request={request} language="en" services={services} />);
    const shown = () => view.container.querySelector('[role="alert"]')?.textContent;
    await act(async () => {});
    expect(shown()).toBe('Failed to read document content (HTTP 404)');
    // The main page's language changed.
    view.rerender(<PreviewPage request={request} language="ja" services={services} />);
    await act(async () => {});
    expect(shown()).toBe('ドキュメントの内容を読み込めませんでした（HTTP 404）');
    expect(getDescriptor).toHaveBeenCalledTimes(1);
    expect(listenForRefresh).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it("words the core's reason in the page's language", async () => {
    const getDescriptor = vi.fn(() => Promise.reject(new Error('Document preview session not found')));
    const services = { getDescriptor, listenForRefresh: async () => () => {}, sourceAction: 'download' } as unknown as PreviewServices;
    const view = render(<PreviewPage request={readPreviewRequest('?documentId=a')!} language="zh" services={services} />);
    await act(async () => {});
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('找不到该文档的预览会话');
    view.unmount();
  });
});
