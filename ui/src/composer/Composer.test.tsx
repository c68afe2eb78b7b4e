// @vitest-environment jsdom
import { act, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import { render } from '../chat/components/testRender';
import { Composer, type ComposerProps } from './Composer';
import type { SendGateInput } from './sendGate';

const endpointGate: SendGateInput = {
  preferencesLoaded: true,
  signedIn: false,
  quillopApiKey: null,
  customLlmEndpoint: { base_url: 'http://127.0.0.1:9', chat_model: 'c', multimodal_model: 'm', embedding_model: 'e' },
  customLlmApikey: 'k',
  signInAvailable: false,
};

// Holds the composer's text and selections like the page does.
function Harness(props: Partial<ComposerProps> & { initial?: string }) {
  const [input, setInput] = useState(props.initial ?? '');
  const [attachments, setAttachments] = useState<ChatAttachment[]>([]);
  const [snippets, setSnippets] = useState<ContextSnippet[]>([]);
  return (
    <Composer
      uiLanguage="en"
      sessionId="session-1"
      input={input}
      onInputChange={setInput}
      attachments={attachments}
      onAttachmentsChange={setAttachments}
      contextSnippets={snippets}
      onContextSnippetsChange={setSnippets}
      pendingAsk={null}
      pendingApproval={null}
      isSessionLoading={false}
      isRunning={false}
      isStopping={false}
      hasMessages={false}
      contextUsage={null}
      mentionCatalog={[{ kind: 'skill', name: 'novelty-check', description: 'Novelty pre-screening', source: 'official', status: 'enabled', disabled: false }]}
      sendGate={endpointGate}
      onSubmit={vi.fn()}
      onStop={vi.fn()}
      onOpenEndpointSettings={vi.fn()}
      newId={() => 'id'}
      {...props}
    />
  );
}

const field = (c: HTMLElement) => c.querySelector('textarea')!;
const key = (el: Element, k: string, extra: KeyboardEventInit = {}) =>
  act(() => void el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra })));
function type(el: HTMLTextAreaElement, text: string) {
  act(() => {
    el.focus();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(el, text);
    el.setSelectionRange(text.length, text.length);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('Composer', () => {
  it('sends on Enter with the picked attachment and clears the selection', async () => {
    const onSubmit = vi.fn();
    const pickChatFiles = vi.fn().mockResolvedValue([{ path: '/home/u/report.pdf', name: 'report.pdf', size: 10 }]);
    const view = render(<Harness initial="summarise" onSubmit={onSubmit} pickChatFiles={pickChatFiles} />);
    await act(async () => (view.container.querySelector('button[aria-label^="Upload file"]') as HTMLButtonElement).click());
    expect(view.container.querySelector('.composer-chips')?.textContent).toContain('report.pdf');
    key(field(view.container), 'Enter');
    expect(onSubmit).toHaveBeenCalledWith({
      attachments: [{ id: 'attachment-id', name: 'report.pdf', path: '/home/u/report.pdf', size: 10, source: 'picker' }],
      uiLanguage: 'en',
    });
    expect(view.container.querySelector('.composer-chips')?.textContent).not.toContain('report.pdf');
    view.unmount();
  });

  it('keeps Shift+Enter for a line break', () => {
    const onSubmit = vi.fn();
    const view = render(<Harness initial="x" onSubmit={onSubmit} />);
    key(field(view.container), 'Enter', { shiftKey: true });
    expect(onSubmit).not.toHaveBeenCalled();
    view.unmount();
  });

  it('without any credential refuses to send and opens the endpoint settings', () => {
    const onSubmit = vi.fn();
    const onOpenEndpointSettings = vi.fn();
    const gate = { ...endpointGate, customLlmApikey: ' ' };
    const view = render(<Harness initial="hi" sendGate={gate} onSubmit={onSubmit} onOpenEndpointSettings={onOpenEndpointSettings} />);
    key(field(view.container), 'Enter');
    expect(onSubmit).not.toHaveBeenCalled();
    expect(onOpenEndpointSettings).toHaveBeenCalled();
    expect(view.container.querySelector('[role=alert]')?.textContent).toContain('Sign-in is not available in this build');
    view.unmount();
  });

  it('offers the two scopes for "@" and inserts the full skill name with Tab', () => {
    const view = render(<Harness />);
    type(field(view.container), 'use @');
    expect([...view.container.querySelectorAll('[role=option]')].map((o) => o.textContent)).toEqual(['@skillscope', '@mcpscope']);
    key(field(view.container), 'Tab');
    expect(field(view.container).value).toBe('use @skill:');
    type(field(view.container), 'use @skill:nov');
    key(field(view.container), 'Tab');
    expect(field(view.container).value).toBe('use @skill:novelty-check ');
    view.unmount();
  });

  it('shows the path error for files the page gives without an absolute path', () => {
    const view = render(<Harness />);
    const input = view.container.querySelector('input[type=file]') as HTMLInputElement;
    const files = [new File(['a'], 'a.txt'), new File(['b'], 'b.txt')];
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    expect(view.container.querySelector('[role=alert]')?.textContent).toBe(
      'Unable to resolve absolute path for 2 file(s). Please use desktop picker or drag from Finder/Explorer.',
    );
    view.unmount();
  });

  it('turns send into stop while a request runs', () => {
    const onStop = vi.fn();
    const view = render(<Harness isRunning onStop={onStop} />);
    act(() => (view.container.querySelector('.stop-button') as HTMLButtonElement).click());
    expect(onStop).toHaveBeenCalled();
    view.unmount();
  });
});

// The shell's events as the bridge delivers them, by name.
function fakeShellEvents() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const listen = vi.fn(async (event: string, handler: (payload: never) => void) => {
    const set = handlers.get(event) ?? new Set();
    handlers.set(event, set);
    set.add(handler as (payload: unknown) => void);
    return () => void set.delete(handler as (payload: unknown) => void);
  });
  const emit = (event: string, payload: unknown) => act(() => handlers.get(event)?.forEach((h) => h(payload)));
  return { listen: listen as unknown as ComposerProps['listen'] & typeof listen, emit, handlers };
}

// An HTML drag event carrying `types` (and the dropped `files`), sent to the window.
function htmlDrag(type: string, types: string[], files: File[] = []) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types, files, dropEffect: 'none' } });
  act(() => void window.dispatchEvent(event));
  return event as Event & { dataTransfer: { dropEffect: string } };
}

const overlay = (c: HTMLElement) => c.querySelector('[data-testid=drop-overlay]');
const chipsText = (c: HTMLElement) => c.querySelector('.composer-chips')?.textContent ?? '';

describe('Composer file drops', () => {
  it('shows the overlay while the shell drags files over this window and adds the dropped paths', async () => {
    const onSubmit = vi.fn();
    const shell = fakeShellEvents();
    let n = 0;
    const newId = () => String(++n);
    const view = render(<Harness initial="look" onSubmit={onSubmit} listen={shell.listen} windowLabel="main" newId={newId} />);
    await act(async () => undefined);

    shell.emit('window://drag-enter', { label: 'other', paths: ['/x/elsewhere.pdf'] });
    expect(overlay(view.container)).toBeNull();
    shell.emit('window://drag-enter', { label: 'main', paths: ['/home/u/a.pdf'] });
    expect(overlay(view.container)?.textContent).toBe('Drop file to analyzePDF, Excel, Word, Images supported');
    shell.emit('window://drag-leave', { label: 'main', paths: [] });
    expect(overlay(view.container)).toBeNull();
    shell.emit('window://drag-over', { label: 'main', paths: ['/home/u/a.pdf'] });
    expect(overlay(view.container)).not.toBeNull();

    shell.emit('window://drag-drop', { label: 'other', paths: ['/x/elsewhere.pdf'] });
    shell.emit('window://drag-drop', { label: 'main', paths: ['/home/u/a.pdf', ' ', '/home/u/pkg.zip'] });
    expect(overlay(view.container)).toBeNull();
    expect(chipsText(view.container)).toContain('a.pdf');
    expect(chipsText(view.container)).not.toContain('elsewhere');
    key(field(view.container), 'Enter');
    expect(onSubmit).toHaveBeenCalledWith({
      attachments: [
        { id: 'attachment-1', name: 'a.pdf', path: '/home/u/a.pdf', source: 'drop' },
        { id: 'attachment-2', name: 'pkg.zip', path: '/home/u/pkg.zip', mimeType: 'application/zip', source: 'drop' },
      ],
      uiLanguage: 'en',
    });
    view.unmount();
    // Unmounting stops listening.
    expect([...shell.handlers.values()].every((set) => set.size === 0)).toBe(true);
  });

  it('ignores a dropped file while an approval is pending', async () => {
    const shell = fakeShellEvents();
    const onAttachmentsChange = vi.fn();
    const approval = { requestId: 'r', approvalId: 'a' } as unknown as ComposerProps['pendingApproval'];
    const view = render(<Harness listen={shell.listen} pendingApproval={approval} onAttachmentsChange={onAttachmentsChange} />);
    await act(async () => undefined);
    shell.emit('window://drag-drop', { label: 'main', paths: ['/home/u/a.pdf'] });
    expect(onAttachmentsChange).not.toHaveBeenCalled();
    view.unmount();
  });

  it('accepts HTML drags of files as a copy, counts the files that have no path, and leaves text drags alone', () => {
    const view = render(<Harness />);
    const text = htmlDrag('dragenter', ['text/plain']);
    expect(text.defaultPrevented).toBe(false);
    expect(overlay(view.container)).toBeNull();

    const enter = htmlDrag('dragenter', ['Files']);
    expect(enter.defaultPrevented).toBe(true);
    expect(enter.dataTransfer.dropEffect).toBe('copy');
    htmlDrag('dragenter', ['Files']); // a child element
    htmlDrag('dragleave', ['Files']); // the element before it
    expect(overlay(view.container)).not.toBeNull();
    htmlDrag('dragleave', ['Files']);
    expect(overlay(view.container)).toBeNull();

    htmlDrag('dragover', ['Files']);
    const withPath = Object.assign(new File(['x'], 'sheet.xlsx', { type: 'application/vnd.ms-excel' }), { path: '/home/u/sheet.xlsx' });
    const drop = htmlDrag('drop', ['Files'], [withPath, new File(['a'], 'a.txt'), new File(['b'], 'b.txt')]);
    expect(drop.defaultPrevented).toBe(true);
    expect(overlay(view.container)).toBeNull();
    expect(chipsText(view.container)).toContain('sheet.xlsx');
    expect(view.container.querySelector('[role=alert]')?.textContent).toBe(
      'Unable to resolve absolute path for 2 file(s). Please use desktop picker or drag from Finder/Explorer.',
    );
    view.unmount();
  });
});
