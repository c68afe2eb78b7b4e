// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { listen } from '../../bridge/page';
import { installFakeCore, removeFakeCore, until } from '../../frame/fakeCore';
import type { SessionOutputFile } from './outputsApi';
import { clearThumbnailCaches } from './outputThumbnails';
import { SidebarOutputsDrawer } from './SidebarOutputsDrawer';

const file = (name: string, fileType: string, updatedAt: number, over: Partial<SessionOutputFile> = {}): SessionOutputFile => ({
  sessionId: 's1', sessionTitle: 'Report run', fileName: name, relativePath: `outputs/${name}`, absolutePath: `/w/s1/outputs/${name}`,
  fileSize: 1536, fileType, updatedAt, ...over,
});

const FIVE = [
  file('page.html', 'html', 50), file('a.docx', 'word', 40), file('old.xls', 'excel', 30), file('chart.png', 'image', 20), file('notes.txt', 'text', 10),
];

describe('the Outputs drawer', () => {
  let core: ReturnType<typeof installFakeCore>;
  let listing: (args: Record<string, unknown>) => unknown;
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    clearThumbnailCaches();
    listing = () => FIVE;
    core = installFakeCore({
      list_session_output_files: (args) => listing(args),
      read_file_content: () => '<html><head><script>document.title="ran"</script></head><body><img src="fig.png"><p>Hi</p></body></html>',
      read_local_image_preview: () => ({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,AA', sizeBytes: 1 }),
      read_session_output_thumbnail_preview: () => ({ mimeType: 'image/png', dataUrl: 'data:image/png;base64,BB', sizeBytes: 1 }),
      open_document_preview: () => ({ kind: 'preview_window', documentId: 'd1', previewKind: 'docx' }),
      reveal_path_in_file_manager: () => { throw new Error('no file manager'); },
    });
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  const open = (over: { onChanged?: () => void; onSelectSession?: (id: string) => void; onClose?: () => void } = {}) => {
    const view = render(
      <SidebarOutputsDrawer uiLanguage="en" open visible onClose={over.onClose ?? (() => {})} onChanged={over.onChanged ?? (() => {})}
        onAskAgent={() => {}} onSelectSession={over.onSelectSession ?? (() => {})} />,
    );
    const text = () => view.container.textContent ?? '';
    const cards = () => [...view.container.querySelectorAll<HTMLElement>('[data-testid="output-card"]')];
    const card = (name: string) => cards().find((c) => c.dataset.path?.endsWith(`/${name}`))!;
    return { view, text, cards, card };
  };

  it('shows three files of a group with its counts, expands and folds, and asks thumbnails only for shown files', async () => {
    const { view, text, cards, card } = open();
    await until(() => cards().length === 3, 'three cards');
    expect(text()).toContain('Total 5 items');
    expect(text()).toContain('3/5');
    expect(text()).toContain('View all (2 more)');
    expect(text()).toContain('1.5 KB | outputs/page.html');
    expect(core.callsOf('list_session_output_files')[0].args).toEqual({ force: false });
    // The .xls card keeps its spreadsheet icon: no thumbnail call for it.
    expect(card('old.xls').querySelector('[data-icon="excel"]')).not.toBeNull();
    await until(() => card('a.docx').querySelector('img.office') !== null, 'the docx thumbnail');
    expect(core.callsOf('read_session_output_thumbnail_preview').map((c) => c.args)).toEqual([{ path: '/w/s1/outputs/a.docx', sessionId: 's1' }]);
    expect(core.callsOf('read_local_image_preview')).toHaveLength(0);

    click(buttonByText(view.container, 'View all (2 more)'));
    expect(cards()).toHaveLength(5);
    expect(text()).toContain('5/5');
    await until(() => core.callsOf('read_local_image_preview').length === 1, 'the image preview');
    click(buttonByText(view.container, 'Show less'));
    expect(cards()).toHaveLength(3);
    view.unmount();
  });

  it('draws an HTML output as a still page in an empty sandbox', async () => {
    const { view, card } = open();
    await until(() => !!card('page.html')?.querySelector('iframe'), 'the HTML frame');
    const frame = card('page.html').querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.tabIndex).toBe(-1);
    const page = new DOMParser().parseFromString(frame.getAttribute('srcdoc')!, 'text/html');
    expect(page.querySelector('script')).toBeNull();
    expect(page.querySelector('base')?.getAttribute('href')).toBe('file:///w/s1/outputs/');
    view.unmount();
  });

  it('opens a file in a preview window, logs a failed reveal, and jumps to the session', async () => {
    const onSelectSession = vi.fn();
    const onClose = vi.fn();
    const { view, card } = open({ onSelectSession, onClose });
    await until(() => card('a.docx') !== undefined, 'the cards');
    click(card('a.docx').querySelector('.output-name'));
    await until(() => core.callsOf('open_document_preview').length === 1, 'the preview call');
    expect(core.callsOf('open_document_preview')[0].args).toEqual({ path: '/w/s1/outputs/a.docx', sessionId: 's1' });

    click(card('a.docx').querySelector('[aria-label="More actions"]'));
    click(buttonByText(card('a.docx'), 'Reveal file'));
    await until(() => errors.mock.calls.some((c: unknown[]) => c[0] === 'Failed to reveal output file:'), 'the logged reveal failure');
    expect(card('a.docx').querySelector('[role="menu"]')).toBeNull();

    click(card('a.docx').querySelector('[aria-label="More actions"]'));
    click(buttonByText(card('a.docx'), 'Open session'));
    expect(onSelectSession).toHaveBeenCalledWith('s1');
    expect(onClose).toHaveBeenCalled();
    view.unmount();
  });

  it('filters by category and search, and says when nothing matches', async () => {
    const { view, text, cards } = open();
    await until(() => cards().length === 3, 'the cards');
    click(buttonByText(view.container, 'All Types ▾'));
    click(buttonByText(view.container, 'Images 1'));
    expect(cards().map((c) => c.dataset.path)).toEqual(['/w/s1/outputs/chart.png']);
    expect(view.container.querySelector('[role="menu"]')).toBeNull();
    const search = view.container.querySelector<HTMLInputElement>('input[type="search"]')!;
    typeInto(search, 'nothing-like-this');
    expect(text()).toContain('No matching outputs found');
    click(view.container.querySelector('[aria-label="Clear search"]'));
    expect(cards()).toHaveLength(1);
    view.unmount();
  });

  it('rescans on refresh, applies only the newest call, and keeps nothing stale after a failure', async () => {
    const onChanged = vi.fn();
    let release: (value: unknown) => void = () => {};
    const { view, text, cards } = open({ onChanged });
    await until(() => cards().length === 3, 'the cards');
    // A slow first rescan is overtaken by a second one that fails.
    listing = () => new Promise((resolve) => (release = resolve));
    click(view.container.querySelector('[aria-label="Rescan outputs"]'));
    const slow = release;
    listing = () => { throw new Error('disk unreadable'); };
    await until(() => core.callsOf('list_session_output_files').length === 2, 'the first rescan');
    click(view.container.querySelector('[aria-label="Rescan outputs"]'));
    await until(() => text().includes('disk unreadable'), 'the failure text');
    expect(cards()).toHaveLength(0);
    slow([file('late.pdf', 'pdf', 99)]);
    await act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
    expect(text()).not.toContain('late.pdf');
    expect(onChanged).not.toHaveBeenCalled();

    listing = () => [...FIVE, file('new.pdf', 'pdf', 60)];
    click(view.container.querySelector('[aria-label="Rescan outputs"]'));
    await until(() => text().includes('Total 6 items'), 'the rescanned list');
    expect(core.callsOf('list_session_output_files').at(-1)!.args).toEqual({ force: true });
    expect(onChanged).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('keeps its list through a rescan the core ended under, and rescans once the page is back', async () => {
    const onChanged = vi.fn();
    const { view, text, cards } = open({ onChanged });
    // The page listens, as the whole page does: its bridge comes back by itself.
    const stopListening = await listen('chat:done', () => {});
    await until(() => cards().length === 3, 'the cards');
    listing = () => new Promise(() => {});
    click(view.container.querySelector('[aria-label="Rescan outputs"]'));
    await until(() => core.callsOf('list_session_output_files').length === 2, 'the rescan');
    listing = () => [...FIVE, file('new.pdf', 'pdf', 60)];
    core.shutDown();
    await act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
    expect(cards()).toHaveLength(3);
    expect(text()).not.toContain('connection');
    await until(() => text().includes('Total 6 items'), 'the rescan made again');
    expect(core.callsOf('list_session_output_files').at(-1)!.args).toEqual({ force: true });
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
    stopListening();
    view.unmount();
  });
});

function typeInto(field: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
