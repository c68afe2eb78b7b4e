// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { LocalFilesContext, type LocalFiles } from '../chat/components/localFiles';
import { buttonByText, click, render } from '../chat/components/testRender';
import type { ToolEntry } from '../tools/toolEntry';
import { ToolResultPanel } from './ToolResultPanel';

const show = (entry: ToolEntry & { timestamp?: number }) => (
  <ToolResultPanel entry={{ type: 'tool', status: 'completed', toolName: 'bash', ...entry }} tools={new Map()} uiLanguage="en" titleId="t" onClose={() => undefined} />
);

const deep = (levels: number): unknown => (levels === 0 ? 'leaf' : { next: deep(levels - 1) });
const loop: Record<string, unknown> = { name: 'loop' };
loop.self = loop;

describe('the tool result panel', () => {
  it.each<[string, unknown]>([
    ['a text', 'plain output'],
    ['an array', Array.from({ length: 40 }, (_, i) => ({ id: `r${i}`, title: `Row ${i}` }))],
    ['a deep object', deep(200)],
    ['null', null],
    ['a number', 42],
    ['a value that cannot be written as JSON', loop],
  ])('draws %s as a result', (_name, result) => {
    const view = render(show({ toolCallId: 'a', result }));
    expect(view.container.querySelector('.tool-panel-title')?.textContent).toBe('Command');
    view.unmount();
  });

  it('shows the start of a huge text result with the way to the rest', () => {
    const view = render(show({ toolCallId: 'a', result: `line\\n${'x'.repeat(5_000_000)}` }));
    const text = view.container.querySelector('.tool-panel-detail .value-text')!.textContent!;
    expect(text.startsWith(`line\n${'x'.repeat(155)}...`)).toBe(true);
    expect(buttonByText(view.container, 'Show full text')).toBeTruthy();
    view.unmount();
  });

  it('folds long lists and records and opens them on demand', () => {
    const rows = Array.from({ length: 10 }, (_, i) => i + 1);
    const view = render(show({ toolCallId: 'a', result: { rows, a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8 } }));
    expect(buttonByText(view.container, 'Show 1 more fields')).toBeTruthy();
    click(buttonByText(view.container, '10 items'));
    expect(view.container.querySelectorAll('.value-pills .pill')).toHaveLength(6);
    click(buttonByText(view.container, 'Show 4 more items'));
    expect(view.container.querySelectorAll('.value-pills .pill')).toHaveLength(10);
    view.unmount();
  });

  it('writes the raw result only when opened, and closes it for another call', () => {
    const view = render(show({ toolCallId: 'a', timestamp: 1, result: { ok: true } }));
    const toggle = () => view.container.querySelector<HTMLButtonElement>('.tool-panel-raw-toggle')!;
    expect(view.container.querySelector('.tool-panel-raw-json')).toBeNull();
    click(toggle());
    expect(view.container.querySelector('.tool-panel-raw-json')?.textContent).toBe('{\n  "ok": true\n}');
    view.rerender(show({ toolCallId: 'a', timestamp: 2, result: { ok: false } }));
    expect(toggle().getAttribute('aria-expanded')).toBe('false');
    expect(view.container.querySelector('.tool-panel-raw-json')).toBeNull();
    view.unmount();
  });

  it('says why a result cannot be written and keeps the rest', () => {
    const view = render(show({ toolCallId: 'a', result: loop }));
    click(view.container.querySelector('.tool-panel-raw-toggle'));
    expect(view.container.querySelector('.tool-panel-raw-json')?.textContent).toMatch(/^Unable to stringify JSON: /);
    expect(view.container.querySelector('.tool-panel-detail')?.textContent).toContain('loop');
    view.unmount();
  });

  describe('a files write', () => {
    const write = { toolCallId: 'w', toolName: 'files', args: { action: 'write', path: '/ws/out/page.html', content: '<p>hi</p>' }, result: { path: '/ws/out/page.html', bytes: 9 } };
    const withFiles = (files: LocalFiles) => render(<LocalFilesContext.Provider value={files}>{show(write)}</LocalFilesContext.Provider>);
    const fakeFiles = (readText: LocalFiles['readText']): LocalFiles => ({
      open: vi.fn(async () => {}), reveal: vi.fn(async () => {}), imagePreview: vi.fn(async () => ''), readText: vi.fn(readText),
    });
    const settle = () => act(async () => { await Promise.resolve(); });

    it('shows a card for the written file and its text as read from disk', async () => {
      const files = fakeFiles(async () => '<p>hi</p>');
      const view = withFiles(files);
      expect(view.container.querySelector('.tool-panel-followup .output-file-card')?.textContent).toContain('/ws/out/page.html');
      expect(view.container.textContent).toContain('Loading file...');
      await settle();
      expect(view.container.querySelector('.tool-preview-text')?.textContent).toBe('<p>hi</p>');
      expect(view.container.querySelector('.tool-preview-ext')?.textContent).toBe('HTML');
      click(buttonByText(view.container, 'Open'));
      expect(files.open).toHaveBeenCalledWith('/ws/out/page.html', expect.anything());
      view.unmount();
    });

    it('says why a file cannot be read and keeps the rest of the panel', async () => {
      const view = withFiles(fakeFiles(async () => { throw new Error('File too large for preview (6000000 bytes > 5242880 bytes)'); }));
      await settle();
      expect(view.container.querySelector('.tool-preview [role=alert]')?.textContent).toBe("Couldn't load fileFile too large for preview (6000000 bytes > 5242880 bytes)");
      expect(view.container.querySelector('.tool-panel-followup')).toBeTruthy();
      expect(view.container.querySelector('.tool-panel-raw-toggle')).toBeTruthy();
      view.unmount();
    });
  });

  it('shows an image the result names in the image preview, read through the local preview', async () => {
    const imagePreview = vi.fn(async () => 'data:image/png;base64,AAAA');
    const files: LocalFiles = { open: vi.fn(async () => {}), reveal: vi.fn(async () => {}), imagePreview, readText: vi.fn(async () => '') };
    const entry = { toolCallId: 'i', toolName: 'files', args: { action: 'read', path: '/ws/chart.png' }, result: { type: 'image', path: '/ws/chart.png', mime: 'image/png' } };
    const view = render(<LocalFilesContext.Provider value={files}>{show(entry)}</LocalFilesContext.Provider>);
    await act(async () => { await Promise.resolve(); });
    expect(view.container.querySelector('[aria-label="Image preview"] img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(imagePreview).toHaveBeenCalledWith('/ws/chart.png', expect.anything());
    expect(view.container.querySelector('.tool-preview')).toBeNull();
    view.unmount();
  });

  it('draws a re-read result as the reuse view without follow-up cards', () => {
    const view = render(show({ toolCallId: 'r', toolName: 'tool_result_read', result: { artifact_ref: 'tr_9', source: 'primary', file_path: '/ws/a.json' } }));
    expect(view.container.querySelector('.tool-view-header')?.textContent).toBe('Reuse Existing ResultResult Source ID: tr_9');
    expect(view.container.querySelector('.tool-panel-followup')).toBeNull();
    view.unmount();
  });
});
