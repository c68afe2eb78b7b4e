// @vitest-environment jsdom
import { act, createRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { stateWait } from '../frame/stateWait';
import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import { render } from '../chat/components/testRender';
import { Composer, type ComposerHandle, type ComposerProps } from './Composer';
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
      folderMounts={[]}
      replaceFolderMountIds={vi.fn().mockResolvedValue([])}
      permissionMode="auto_review"
      onPermissionModeChange={vi.fn()}
      sessionFolderPath={null}
      onOpenSessionFolder={vi.fn().mockResolvedValue(undefined)}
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

  it.each([
    ['gives the attachment back when the message is refused', false, true],
    ['keeps the selection cleared when the message is taken', true, false],
  ])('%s', async (_name, taken, shownAfter) => {
    const onSubmit = vi.fn().mockResolvedValue(taken);
    const pickChatFiles = vi.fn().mockResolvedValue([{ path: '/home/u/report.pdf', name: 'report.pdf', size: 10 }]);
    const view = render(<Harness initial="summarise" onSubmit={onSubmit} pickChatFiles={pickChatFiles} />);
    await act(async () => (view.container.querySelector('button[aria-label^="Upload file"]') as HTMLButtonElement).click());
    await act(async () => key(field(view.container), 'Enter'));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(view.container.querySelector('.composer-chips')?.textContent?.includes('report.pdf') ?? false).toBe(shownAfter);
    view.unmount();
  });

  it('keeps Shift+Enter for a line break', () => {
    const onSubmit = vi.fn();
    const view = render(<Harness initial="x" onSubmit={onSubmit} />);
    key(field(view.container), 'Enter', { shiftKey: true });
    expect(onSubmit).not.toHaveBeenCalled();
    view.unmount();
  });

  it.each([
    ['no endpoint', { customLlmEndpoint: null, customLlmApikey: null }, 'Sign-in is not available in this build'],
    ['an endpoint whose key did not outlive the last run', { customLlmApikey: ' ' },
      'The API key of your LLM endpoint is missing: without a system keyring it was kept for the last run only.'],
  ])('without any credential (%s) refuses to send, opens the endpoint settings and says why until the endpoint is saved', (_name, overrides, said) => {
    const onSubmit = vi.fn();
    const onOpenEndpointSettings = vi.fn();
    const gate = { ...endpointGate, ...overrides };
    const harness = (sendGate: SendGateInput) => (
      <Harness initial="hi" sendGate={sendGate} onSubmit={onSubmit} onOpenEndpointSettings={onOpenEndpointSettings} />
    );
    const view = render(harness(gate));
    key(field(view.container), 'Enter');
    expect(onSubmit).not.toHaveBeenCalled();
    expect(onOpenEndpointSettings).toHaveBeenCalled();
    expect(view.container.querySelector('[role=alert]')?.textContent).toContain(said);
    // Preferences that still cannot send keep the refusal; a saved endpoint takes it away.
    view.rerender(harness({ ...gate }));
    expect(view.container.querySelector('[role=alert]')?.textContent).toContain(said);
    view.rerender(harness(endpointGate));
    expect(view.container.querySelector('[role=alert]')).toBeNull();
    expect(field(view.container).value).toBe('hi');
    view.unmount();
  });

  // The page's copy of the credentials may be older than the core's: a refusal stands only once the
  // core's are read and refuse too.
  it.each([
    ['sends when the core has the key by now', endpointGate, null],
    ['refuses and asks for the key when the core has none either', { ...endpointGate, customLlmApikey: null },
      'The API key of your LLM endpoint is missing'],
  ])('reads the core credentials again before it refuses: %s', async (_name, fresh, said) => {
    const sent = said === null;
    const onSubmit = vi.fn();
    const onOpenEndpointSettings = vi.fn();
    const recheckSendGate = vi.fn().mockResolvedValue(fresh);
    const view = render(<Harness initial="hi" sendGate={{ ...endpointGate, customLlmApikey: null }} recheckSendGate={recheckSendGate}
      onSubmit={onSubmit} onOpenEndpointSettings={onOpenEndpointSettings} />);
    await act(async () => key(field(view.container), 'Enter'));
    expect(recheckSendGate).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(onOpenEndpointSettings).toHaveBeenCalledTimes(sent ? 0 : 1);
    const alert = view.container.querySelector('[role=alert]')?.textContent ?? null;
    if (said === null) expect(alert).toBeNull();
    else expect(alert).toContain(said);
    view.unmount();
  });

  it('reads once for presses made while the read is under way, and drops its answer in another chat', async () => {
    let answer: (gate: typeof endpointGate) => void = () => {};
    const recheckSendGate = vi.fn(() => new Promise<typeof endpointGate>((resolve) => (answer = resolve)));
    const onSubmit = vi.fn();
    const props = { initial: 'hi', sendGate: { ...endpointGate, customLlmApikey: null }, recheckSendGate, onSubmit };
    const view = render(<Harness {...props} />);
    key(field(view.container), 'Enter');
    key(field(view.container), 'Enter');
    expect(recheckSendGate).toHaveBeenCalledTimes(1);
    await act(async () => answer(endpointGate));
    expect(onSubmit).toHaveBeenCalledTimes(1);

    key(field(view.container), 'Enter');
    view.rerender(<Harness {...props} sessionId="session-2" />);
    await act(async () => answer(endpointGate));
    expect(recheckSendGate).toHaveBeenCalledTimes(2);
    expect(onSubmit).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('refuses quietly while the preferences load, without reading them again', async () => {
    const recheckSendGate = vi.fn().mockResolvedValue(endpointGate);
    const onSubmit = vi.fn();
    const view = render(<Harness initial="hi" sendGate={{ ...endpointGate, preferencesLoaded: false, customLlmApikey: null }}
      recheckSendGate={recheckSendGate} onSubmit={onSubmit} />);
    await act(async () => key(field(view.container), 'Enter'));
    expect(recheckSendGate).not.toHaveBeenCalled();
    expect(onSubmit).not.toHaveBeenCalled();
    expect(view.container.querySelector('[role=alert]')?.textContent).toContain('Settings are still loading');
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

  it('sends a mail address on Enter: a word after "@" that names no scope or entry opens no menu', () => {
    const onSubmit = vi.fn();
    const view = render(<Harness onSubmit={onSubmit} />);
    type(field(view.container), 'ping bob@host');
    expect(view.container.querySelector('[role=listbox]')).toBeNull();
    key(field(view.container), 'Enter');
    expect(field(view.container).value).toBe('ping bob@host');
    expect(onSubmit).toHaveBeenCalledWith({ uiLanguage: 'en' });
    type(field(view.container), 'ask bob@nov');
    expect([...view.container.querySelectorAll('[role=option]')].map((o) => o.textContent)).toEqual(['@skill:novelty-checkactive']);
    view.unmount();
  });

  it('sends files without a path to the core one by one and attaches them; a refused one shows its reason', async () => {
    let finishFirst: (file: { name: string; path: string; size: number }) => void = () => {};
    const uploadAttachment = vi.fn((file: File, sessionId: string) => {
      expect(sessionId).toBe('session-1');
      if (file.name === 'scan.pdf') return new Promise<{ name: string; path: string; size: number }>((resolve) => (finishFirst = resolve));
      if (file.name === 'huge.pdf') return Promise.reject(new Error("UPLOAD_TOO_LARGE: 'huge.pdf' is 120.0 MB; an attachment can be at most 100.0 MB"));
      return Promise.resolve({ name: file.name, path: `/ws/uploads/files/u2/${file.name}`, size: file.size });
    });
    let ids = 0;
    const view = render(<Harness uploadAttachment={uploadAttachment} newId={() => `n${++ids}`} />);
    const input = view.container.querySelector('input[type=file]') as HTMLInputElement;
    const files = [new File(['%PDF'], 'scan.pdf', { type: 'application/pdf' }), new File(['x'], 'huge.pdf'), new File(['png'], 'shot.png', { type: 'image/png' })];
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    expect(view.container.querySelector('[role=status]')?.textContent).toBe('Uploading scan.pdf...');
    // Nothing more can be added or sent meanwhile.
    expect((view.container.querySelector('button[type=submit]') as HTMLButtonElement | null)?.disabled ?? true).toBe(true);
    // The sending code is fetched on the first file without a path.
    await vi.waitFor(() => expect(uploadAttachment).toHaveBeenCalledTimes(1), stateWait);
    await act(async () => finishFirst({ name: 'scan.pdf', path: '/ws/uploads/files/u1/scan.pdf', size: 4 }));
    await vi.waitFor(() => expect(view.container.querySelector('[role=alert]')?.textContent).toBe("'huge.pdf' is 120.0 MB; an attachment can be at most 100.0 MB"), stateWait);
    expect(uploadAttachment.mock.calls.map(([file]) => file.name)).toEqual(['scan.pdf', 'huge.pdf', 'shot.png']);
    expect(chipsText(view.container)).toContain('scan.pdf');
    // The image came too: two attachments offer "Clear".
    expect(chipsText(view.container)).toContain('Clear');
    expect(view.container.querySelector('[role=status]')).toBeNull();
    view.unmount();
  });

  // The composer's own words for files without a path (every file in a browser), in the page's language.
  it.each([
    ['en', 'Unable to attach 2 file(s): this page is not connected to the Ostrel core. Open the address that scripts/run --headless prints, or use the desktop window.',
      'The session is still initializing. Please attach the files again in a moment.', 'Uploading a.txt...'],
    ['zh', '无法添加 2 个文件：此页面未连接到 Ostrel 核心。请打开 scripts/run --headless 输出的地址，或使用桌面窗口。',
      '会话仍在初始化，请稍后重新添加文件。', '正在上传 a.txt...'],
    ['ja', '2 個のファイルを添付できません：このページは Ostrel コアに接続されていません。scripts/run --headless が表示するアドレスを開くか、デスクトップウィンドウを使ってください。',
      'セッションはまだ初期化中です。しばらくしてからもう一度ファイルを添付してください。', 'a.txt をアップロードしています...'],
  ] as const)('says in %s why files without a path are not attached, and which one it sends', (language, noCore, noSession, uploading) => {
    const attach = (props: Partial<ComposerProps>) => {
      const view = render(<Harness uiLanguage={language} {...props} />);
      const input = view.container.querySelector('input[type=file]') as HTMLInputElement;
      Object.defineProperty(input, 'files', { value: [new File(['a'], 'a.txt'), new File(['b'], 'b.txt')], configurable: true });
      act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
      const said = [view.container.querySelector('[role=alert]')?.textContent, view.container.querySelector('[role=status]')?.textContent];
      view.unmount();
      return said;
    };
    const sending = () => new Promise<never>(() => {});
    expect(attach({})).toEqual([noCore, undefined]);
    expect(attach({ sessionId: null, uploadAttachment: sending })).toEqual([noSession, undefined]);
    expect(attach({ uploadAttachment: sending })).toEqual([undefined, uploading]);
  });

  // The core's refusal of an upload, in the page's language, with the file's name and sizes as they came.
  it.each([
    ['en', "'a.txt' is 120.0 MB; an attachment can be at most 100.0 MB"],
    ['zh', '“a.txt”的大小为 120.0 MB；附件最大为 100.0 MB'],
    ['ja', '「a.txt」は 120.0 MB です。添付ファイルは最大 100.0 MB までです'],
  ] as const)('says in %s why the core refused a file it was sent', async (language, refused) => {
    const uploadAttachment = () => Promise.reject(new Error("UPLOAD_TOO_LARGE: 'a.txt' is 120.0 MB; an attachment can be at most 100.0 MB"));
    const view = render(<Harness uiLanguage={language} uploadAttachment={uploadAttachment} />);
    const input = view.container.querySelector('input[type=file]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File(['a'], 'a.txt')], configurable: true });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    await vi.waitFor(() => expect(view.container.querySelector('[role=alert]')?.textContent).toBe(refused), stateWait);
    view.unmount();
  });

  it('takes a prompt from a drawer without sending: the error cleared, the text in the field, the caret at its end', async () => {
    const handle = createRef<ComposerHandle>();
    const onSubmit = vi.fn();
    const view = render(<Harness handleRef={handle} onSubmit={onSubmit} initial="old" />);
    const input = view.container.querySelector('input[type=file]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File(['a'], 'a.txt')], configurable: true });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    expect(view.container.querySelector('[role=alert]')).not.toBeNull();

    act(() => handle.current!.askAgent('Install the weather server'));
    expect(view.container.querySelector('[role=alert]')).toBeNull();
    await act(async () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    expect(field(view.container).value).toBe('Install the weather server');
    expect(document.activeElement).toBe(field(view.container));
    expect(field(view.container).selectionStart).toBe('Install the weather server'.length);
    expect(onSubmit).not.toHaveBeenCalled();
    view.unmount();
  });

  it('titles the context ring with the usage line and the detail once below it', () => {
    const usage = {
      usagePct: 0, displayUsagePct: 0, budgetTokens: 10000, triggerTokens: 9000, estimatedTokensBefore: 0, estimatedTokensAfter: 0,
      estimatedTotalTokensBefore: 9100, estimatedTotalTokensAfter: 0, autocompactTriggered: false, autocompactStatus: 'none', totalPromptOverBudget: false,
    };
    const view = render(<Harness hasMessages contextUsage={usage} />);
    expect(view.container.querySelector('.context-ring')?.getAttribute('title')).toBe(
      'Context usage 91% · Will auto-optimize before next send\nOnce usage reaches about 90%, the next send will compact context first',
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
      'Unable to attach 2 file(s): this page is not connected to the Ostrel core. Open the address that scripts/run --headless prints, or use the desktop window.',
    );
    view.unmount();
  });
});

// A paste event carrying clipboard items, sent to the field.
function paste(el: HTMLElement, items: { kind: string; type: string; file?: File }[], types: string[]) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  const clipboardData = { items: items.map((i) => ({ kind: i.kind, type: i.type, getAsFile: () => i.file ?? null })), types };
  Object.defineProperty(event, 'clipboardData', { value: clipboardData });
  act(() => void el.dispatchEvent(event));
  return event;
}
const image = (n: number) => ({ kind: 'file', type: 'image/png', file: new File([`img${n}`], `shot-${n}.png`, { type: 'image/png' }) });
const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
// Lets the file reads and answers finish, drawing after each step, until `check` holds.
const until = (check: () => void) => vi.waitFor(async () => (await settle(), check()), stateWait);
const alertText = (c: HTMLElement) => c.querySelector('[role=alert]')?.textContent ?? '';

describe('Composer pasted images', () => {
  it('saves the first 8 of 10 images, notes the limit and blocks sending meanwhile', async () => {
    let answer!: (files: unknown) => void;
    const savePastedImages = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const onSubmit = vi.fn();
    let n = 0;
    const view = render(<Harness initial="look" savePastedImages={savePastedImages} onSubmit={onSubmit} newId={() => String(++n)} />);
    const event = paste(field(view.container), Array.from({ length: 10 }, (_, i) => image(i + 1)), ['Files']);
    expect(event.defaultPrevented).toBe(true);
    await until(() => expect(savePastedImages).toHaveBeenCalled());
    expect(view.container.querySelector('[role=status]')?.textContent).toBe('Processing pasted images...');
    expect(field(view.container).disabled).toBe(true);
    expect((view.container.querySelector('.send-button') as HTMLButtonElement).disabled).toBe(true);
    expect(savePastedImages).toHaveBeenCalledTimes(1);
    const [sessionId, images] = savePastedImages.mock.calls[0] as unknown as [string, { name: string; mimeType: string; dataBase64: string }[]];
    expect(sessionId).toBe('session-1');
    expect(images.map((i) => i.name)).toEqual(['shot-1.png', 'shot-2.png', 'shot-3.png', 'shot-4.png', 'shot-5.png', 'shot-6.png', 'shot-7.png', 'shot-8.png']);
    expect(images[0]).toEqual({ name: 'shot-1.png', mimeType: 'image/png', dataBase64: btoa('img1') });

    await act(async () => answer([{ name: 'shot-1.png', path: '/ws/shot-1.png', size: 4, mimeType: 'image/png' }]));
    expect(view.container.querySelector('[role=status]')).toBeNull();
    expect(alertText(view.container)).toBe('Only the first 8 pasted images were attached.');
    expect(field(view.container).disabled).toBe(false);
    key(field(view.container), 'Enter');
    expect(onSubmit).toHaveBeenCalledWith({
      attachments: [{ id: 'attachment-1', name: 'shot-1.png', path: '/ws/shot-1.png', size: 4, mimeType: 'image/png', source: 'paste' }],
      uiLanguage: 'en',
    });
    view.unmount();
  });

  it('lets text on the clipboard paste as usual beside the images, and ignores a paste of text alone', async () => {
    const savePastedImages = vi.fn().mockResolvedValue([]);
    const view = render(<Harness savePastedImages={savePastedImages} />);
    expect(paste(field(view.container), [{ kind: 'string', type: 'text/plain' }], ['text/plain']).defaultPrevented).toBe(false);
    expect(savePastedImages).not.toHaveBeenCalled();
    expect(paste(field(view.container), [{ kind: 'string', type: 'text/plain' }, image(1)], ['text/plain', 'Files']).defaultPrevented).toBe(false);
    await until(() => expect(savePastedImages).toHaveBeenCalledTimes(1));
    view.unmount();
  });

  it.each([
    ['outside the desktop shell', { savePastedImages: undefined }, 'Current environment does not support direct image paste. Please use upload.'],
    ['without a session', { sessionId: null }, 'Session is still initializing. Please paste again in a moment.'],
    ['when the core refuses', { savePastedImages: vi.fn().mockRejectedValue(new Error('E_IO: {"message":"Disk is full"}')) }, 'Disk is full'],
    ['when the core fails without a text', { savePastedImages: vi.fn().mockRejectedValue(new Error('')) }, 'Failed to paste images. Please try using upload.'],
  ])('shows the error %s', async (_name, props, message) => {
    const view = render(<Harness savePastedImages={vi.fn().mockResolvedValue([])} {...(props as Partial<ComposerProps>)} />);
    paste(field(view.container), [image(1)], ['Files']);
    await until(() => expect(alertText(view.container)).toBe(message));
    view.unmount();
  });

  it.each([
    ['zh', { savePastedImages: undefined }, 1, '当前环境不支持直接粘贴图片，请使用上传。'],
    ['ja', { sessionId: null }, 1, 'セッションはまだ初期化中です。しばらくしてからもう一度貼り付けてください。'],
    ['zh', {}, 9, '只添加了粘贴的前 8 张图片。'],
    ['ja', { savePastedImages: vi.fn().mockRejectedValue(new Error('')) }, 1, '画像を貼り付けられませんでした。アップロードをお試しください。'],
  ] as const)('tells its paste notices in the page\'s language (%s)', async (language, props, count, message) => {
    const view = render(<Harness uiLanguage={language} savePastedImages={vi.fn().mockResolvedValue([])} {...(props as Partial<ComposerProps>)} />);
    paste(field(view.container), Array.from({ length: count }, (_, i) => image(i)), ['Files']);
    await until(() => expect(alertText(view.container)).toBe(message));
    view.unmount();
  });

  it('leaves a paste alone while a question is pending', async () => {
    const savePastedImages = vi.fn().mockResolvedValue([]);
    const ask = { request_id: 'r', tool_call_id: 't', question: 'Which?', options: [], kind: 'free_text' };
    const view = render(<Harness savePastedImages={savePastedImages} pendingAsk={ask} />);
    expect(paste(field(view.container), [image(1)], ['Files']).defaultPrevented).toBe(false);
    await settle();
    expect(savePastedImages).not.toHaveBeenCalled();
    view.unmount();
  });
});

const folder = (mountId: string, fields: Record<string, unknown> = {}) => ({
  mountId, handle: `@folder:${mountId}`, label: mountId, rootPath: `/work/${mountId}`, writable: true, selectedAt: 1, available: true, missingReason: null, ...fields,
});
const byLabel = (c: HTMLElement, label: string) => [...c.querySelectorAll<HTMLButtonElement>(`button[aria-label="${label}"]`)];

describe('Composer working folders', () => {
  it('shows one chip per mount, marks a missing one and removes one by keeping the others', async () => {
    const replaceFolderMountIds = vi.fn().mockRejectedValueOnce(new Error('')).mockResolvedValue([]);
    const mounts = [folder('docs'), folder('data', { available: false, missingReason: 'Folder was moved' })];
    const view = render(<Harness folderMounts={mounts} replaceFolderMountIds={replaceFolderMountIds} />);
    const chips = [...view.container.querySelectorAll('.folder-chip')];
    expect(chips.map((c) => c.textContent)).toEqual([' docs×', ' dataN/A×']);
    expect(chips[1].getAttribute('title')).toBe('data\n/work/data\nFolder was moved');
    await act(async () => byLabel(view.container, 'Remove working folder')[0].click());
    expect(replaceFolderMountIds).toHaveBeenCalledWith(['data']);
    expect(alertText(view.container)).toBe('Failed to update working folders. Please try again.');
    view.unmount();
  });

  it('adds folders through the picker, and refuses outside the desktop shell', async () => {
    const addFolderMounts = vi.fn().mockResolvedValue([]);
    const view = render(<Harness addFolderMounts={addFolderMounts} />);
    await act(async () => byLabel(view.container, 'Add multiple working folders')[0].click());
    expect(addFolderMounts).toHaveBeenCalled();
    expect(document.activeElement).toBe(field(view.container));
    view.unmount();

    const outside = render(<Harness />);
    await act(async () => byLabel(outside.container, 'Add multiple working folders')[0].click());
    expect(alertText(outside.container)).toBe('Folder mounts are only available in the desktop app.');
    outside.unmount();
  });

  // Each answer waits for `gate`, which opens after the conversation changed.
  const late = (gate: Promise<void>) => () => gate.then((): never => {
    throw new Error('late');
  });
  it.each<[string, (gate: Promise<void>) => Partial<ComposerProps>, string]>([
    ['the picked files', (gate) => ({ pickChatFiles: () => gate.then(() => [{ path: '/home/u/late.pdf' }]) }), 'Upload file (documents, images, skill package)'],
    ['the failure of adding folders', (gate) => ({ addFolderMounts: late(gate) }), 'Add multiple working folders'],
    ['the failure of removing a folder', (gate) => ({ replaceFolderMountIds: late(gate), folderMounts: [folder('docs')] }), 'Remove working folder'],
  ])('ignores %s once the conversation changed', async (_name, props, button) => {
    let open!: () => void;
    const shown = props(new Promise<void>((resolve) => (open = resolve)));
    const view = render(<Harness {...shown} />);
    await act(async () => byLabel(view.container, button)[0].click());
    view.rerender(<Harness {...shown} sessionId="session-2" />);
    await act(async () => open());
    expect(chipsText(view.container)).not.toContain('late.pdf');
    expect(alertText(view.container)).toBe('');
    view.unmount();
  });

  it('locks the folders while a request runs, and keeps their chips while an approval is pending', () => {
    const running = render(<Harness isRunning folderMounts={[folder('docs')]} addFolderMounts={vi.fn()} />);
    expect(byLabel(running.container, 'Add multiple working folders')[0].disabled).toBe(true);
    expect(byLabel(running.container, 'Remove working folder')[0].disabled).toBe(true);
    running.unmount();
    const approval = { request_id: 'r', tool_call_id: 't', tool_name: 'exec', question: 'Run?' } as unknown as ComposerProps['pendingApproval'];
    const waiting = render(<Harness pendingApproval={approval} folderMounts={[folder('docs')]} />);
    expect(waiting.container.querySelectorAll('.folder-chip')).toHaveLength(1);
    waiting.unmount();
  });
});

describe('Composer permission mode', () => {
  it('lists the three modes in order with their descriptions and shows "No prompts" while full access is on', () => {
    const onPermissionModeChange = vi.fn();
    const view = render(<Harness onPermissionModeChange={onPermissionModeChange} />);
    expect(view.container.querySelector('.no-prompts-chip')).toBeNull();
    act(() => (view.container.querySelector('button[aria-haspopup=menu]') as HTMLButtonElement).click());
    const items = [...view.container.querySelectorAll('[role=menuitemradio]')];
    expect(items.map((i) => [i.querySelector('.permission-label')?.textContent, i.querySelector('.permission-description')?.textContent, i.getAttribute('aria-checked')])).toEqual([
      ['Ask each time', 'Ask before running actions on your computer.', 'false'],
      ['Smart confirm (recommended)', 'Continue normal actions; ask first when an action may affect your computer.', 'true'],
      ['No prompts in this chat', 'Computer actions in this chat run directly without prompts.', 'false'],
    ]);
    act(() => (items[2] as HTMLButtonElement).click());
    expect(onPermissionModeChange).toHaveBeenCalledWith('full_access');
    expect(view.container.querySelector('[role=menu]')).toBeNull();
    view.unmount();

    const full = render(<Harness permissionMode="full_access" />);
    const chip = full.container.querySelector('.no-prompts-chip');
    expect(chip?.textContent).toBe('No prompts');
    expect(chip?.getAttribute('title')).toBe('Computer actions in this chat run directly without prompts.');
    full.unmount();
  });
});

describe('Composer snippets and pending cards', () => {
  const longText = `${'word '.repeat(40)}end`;

  it('adds a quoted snippet through its handle, cut on its chip, and drops selections when a question arrives', async () => {
    const handle = createRef<ComposerHandle>();
    const pickChatFiles = vi.fn().mockResolvedValue([{ path: '/home/u/a.pdf' }]);
    const view = render(<Harness handleRef={handle} pickChatFiles={pickChatFiles} />);
    act(() => handle.current!.addContextSnippet({ text: longText, sourceMessageId: 'm1', sourceRole: 'assistant' }));
    act(() => handle.current!.addContextSnippet({ text: `  ${longText}\u00a0` }));
    const chip = view.container.querySelector('.composer-chips .chip:not(.folder-chip)')!;
    expect(view.container.querySelectorAll('.composer-chips .chip')).toHaveLength(1);
    expect(chip.textContent).toBe(`❝ ${'word '.repeat(15).trim()} wo...×`);
    expect([...chip.textContent!.slice(2, -1)]).toHaveLength(80);
    expect(document.activeElement).toBe(field(view.container));
    await act(async () => byLabel(view.container, 'Upload file (documents, images, skill package)')[0].click());
    expect(chipsText(view.container)).toContain('a.pdf');

    const ask = { request_id: 'r', tool_call_id: 't', question: 'Which?', options: [], kind: 'free_text' };
    view.rerender(<Harness handleRef={handle} pickChatFiles={pickChatFiles} pendingAsk={ask} />);
    act(() => handle.current!.addContextSnippet({ text: 'ignored while asking' }));
    view.rerender(<Harness handleRef={handle} pickChatFiles={pickChatFiles} />);
    expect(chipsText(view.container)).toBe('');
    view.unmount();
  });

  it('ignores a snippet while the session loads', () => {
    const handle = createRef<ComposerHandle>();
    const view = render(<Harness handleRef={handle} isSessionLoading />);
    act(() => handle.current!.addContextSnippet({ text: 'later' }));
    expect(chipsText(view.container)).toBe('');
    view.unmount();
  });
});

describe('Composer memory notice', () => {
  it('shows what memory skipped or why it stopped under the field, and hides it while a question is pending', () => {
    const text = 'Memory skipped the last message: the embedding service could not be reached · tried again with the next one';
    const view = render(<Harness memoryNotice={text} />);
    const notice = () => view.container.querySelector('.memory-notice');
    expect(notice()?.textContent).toBe(text);
    expect(notice()?.getAttribute('role')).toBe('status');
    const ask = { request_id: 'r', tool_call_id: 't', question: 'Which?', options: [], kind: 'free_text' };
    view.rerender(<Harness memoryNotice={text} pendingAsk={ask} />);
    expect(notice()).toBeNull();
    view.rerender(<Harness memoryNotice={null} />);
    expect(notice()).toBeNull();
    view.unmount();
  });
});

describe('Composer text field', () => {
  it('passes composed text on only when the composition ends, and Enter meanwhile does not send', () => {
    const onInputChange = vi.fn();
    const onSubmit = vi.fn();
    const view = render(<Harness initial="" onInputChange={onInputChange} onSubmit={onSubmit} />);
    const el = field(view.container);
    act(() => void el.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true })));
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(el, 'にほ');
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(el.value).toBe('にほ');
    expect(onInputChange).not.toHaveBeenCalled();
    key(el, 'Enter', { isComposing: true, keyCode: 229 } as KeyboardEventInit);
    expect(onSubmit).not.toHaveBeenCalled();
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(el, '日本');
      el.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '日本' }));
    });
    expect(onInputChange).toHaveBeenLastCalledWith('日本');
    view.unmount();
  });

  it.each([
    ['grows with its text', 40, '40px', 'hidden'],
    ['stops at 72 pixels and scrolls', 200, '72px', 'auto'],
  ])('%s', (_name, scrollHeight, height, overflowY) => {
    const spy = vi.spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get').mockReturnValue(scrollHeight);
    const view = render(<Harness initial="some text" />);
    expect(field(view.container).style.height).toBe(height);
    expect(field(view.container).style.overflowY).toBe(overflowY);
    spy.mockRestore();
    view.unmount();
  });

  it('measures the field again when its row count changes, as the welcome screen gives way to a conversation', () => {
    const spy = vi
      .spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get')
      .mockImplementation(function (this: HTMLTextAreaElement) {
        return this.rows * 20;
      });
    const view = render(<Harness rows={3} />);
    expect(field(view.container).style.height).toBe('60px');
    view.rerender(<Harness rows={1} />);
    expect(field(view.container).style.height).toBe('20px');
    spy.mockRestore();
    view.unmount();
  });

  it('opens the session folder from its button, titled with the folder', () => {
    const onOpenSessionFolder = vi.fn().mockResolvedValue(undefined);
    const view = render(<Harness sessionFolderPath="/Users/u/Documents/Ostrel/workspaces/s1" onOpenSessionFolder={onOpenSessionFolder} />);
    const button = byLabel(view.container, 'Open current session folder: ~/Documents/Ostrel/workspaces/s1')[0];
    expect(button.title).toBe('Open current session folder: ~/Documents/Ostrel/workspaces/s1');
    act(() => button.click());
    expect(onOpenSessionFolder).toHaveBeenCalledWith('session-1');
    view.unmount();
  });

  it('says why the session folder could not be opened', async () => {
    const refusal = "Nothing can be opened on the core's desktop: the core runs without a display";
    const onOpenSessionFolder = vi.fn().mockRejectedValue(new Error(refusal));
    const view = render(<Harness sessionFolderPath="/Users/u/Documents/Ostrel/workspaces/s1" onOpenSessionFolder={onOpenSessionFolder} />);
    const button = byLabel(view.container, 'Open current session folder: ~/Documents/Ostrel/workspaces/s1')[0];
    await act(async () => button.click());
    await vi.waitFor(() => expect(view.container.querySelector('[role=alert]')?.textContent).toBe(refusal), stateWait);
    view.unmount();

    // The core's own line for it, on a Chinese page.
    const noDisplay = new Error("Nothing can be opened on the core's desktop: the core runs without a display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    const zh = render(<Harness uiLanguage="zh" sessionFolderPath="/Users/u/Documents/Ostrel/workspaces/s1" onOpenSessionFolder={vi.fn().mockRejectedValue(noDisplay)} />);
    await act(async () => (zh.container.querySelector('button[title^="打开当前会话文件夹"]') as HTMLButtonElement).click());
    await vi.waitFor(() => expect(zh.container.querySelector('[role=alert]')?.textContent)
      .toBe('Ostrel 核心所在的桌面无法打开任何内容：核心在没有显示器的环境中运行（DISPLAY 和 WAYLAND_DISPLAY 都未设置）'), stateWait);
    zh.unmount();
  });
});

describe('the export menu', () => {
  const exportButton = (c: HTMLElement) => c.querySelector<HTMLButtonElement>('button[aria-label="Export document"]');
  const feedback = (c: HTMLElement) => c.querySelector('.export-feedback')?.textContent ?? null;
  const pick = async (c: HTMLElement, label: string) => {
    await act(async () => exportButton(c)!.click());
    const item = [...c.querySelectorAll<HTMLButtonElement>('.export-formats button')].find((b) => b.textContent === label);
    await act(async () => item!.click());
  };

  it('is hidden when the core has no export', () => {
    const view = render(<Harness hasMessages />);
    expect(exportButton(view.container)).toBeNull();
    view.unmount();
  });

  it('exports in the picked format, shows "Exporting..." meanwhile and then the answer', async () => {
    let settle: (value: { status: string; question?: string }) => void = () => undefined;
    const onExport = vi.fn(() => new Promise<{ status: string; question?: string }>((resolve) => (settle = resolve)));
    const view = render(<Harness hasMessages onExport={onExport} />);
    const formats = async () => {
      await act(async () => exportButton(view.container)!.click());
      const labels = [...view.container.querySelectorAll('.export-formats button')].map((b) => b.textContent);
      await act(async () => exportButton(view.container)!.click());
      return labels;
    };
    expect(await formats()).toEqual(['HTML', 'Markdown', 'PDF', 'DOCX']);
    await pick(view.container, 'PDF');
    expect(onExport).toHaveBeenCalledWith('pdf');
    expect(feedback(view.container)).toBe('Exporting...');
    // A second export cannot start while one runs.
    expect(exportButton(view.container)!.disabled).toBe(true);
    await act(async () => settle({ status: 'needs_confirmation', question: 'Export the last reply or the whole session?' }));
    expect(feedback(view.container)).toBe('Export the last reply or the whole session?');
    expect(exportButton(view.container)!.disabled).toBe(false);
    view.unmount();
  });

  it('shows a refusal, and forgets it on another session or after a send', async () => {
    const onExport = vi.fn().mockResolvedValue({ status: 'error', reason: 'No messages available for export.' });
    const onSubmit = vi.fn();
    const shown = { hasMessages: true, onExport, onSubmit, initial: 'next' };
    const view = render(<Harness {...shown} />);
    await pick(view.container, 'HTML');
    expect(feedback(view.container)).toBe('No messages available for export.');
    key(field(view.container), 'Enter');
    expect(onSubmit).toHaveBeenCalled();
    expect(feedback(view.container)).toBeNull();

    onExport.mockRejectedValueOnce(new Error('bridge closed'));
    await pick(view.container, 'Markdown');
    expect(feedback(view.container)).toBe('bridge closed');
    view.rerender(<Harness {...shown} sessionId="session-2" />);
    expect(feedback(view.container)).toBeNull();
    view.unmount();
  });

  it('is not offered while the conversation is busy or empty', () => {
    const cases: Partial<ComposerProps>[] = [
      { hasMessages: false },
      { isRunning: true },
      { queuedCount: 1 },
      { isSessionLoading: true },
      { pendingApproval: { request_id: 'r', tool_call_id: 'c', tool_name: 'exec', action: 'run', proposal: {} } as never },
    ];
    for (const change of cases) {
      const view = render(<Harness hasMessages onExport={vi.fn()} {...change} />);
      expect(exportButton(view.container)!.disabled).toBe(true);
      view.unmount();
    }
  });
});

describe('Composer in a package repair flow', () => {
  const flowContext = { kind: 'skill_flow', mode: 'repair_package', package_path: '/tmp/pkg.zip', source: 'sidebar' };
  let ids = 0;
  const nextId = () => `id${ids++}`;
  it('sends the flow context with the bound package, then refuses a second package with its text and event', async () => {
    const onSubmit = vi.fn();
    const reportWarnEvent = vi.fn();
    const onFlowSent = vi.fn();
    const pickChatFiles = vi.fn().mockResolvedValueOnce([{ path: '/tmp/pkg.zip', name: 'pkg.zip' }]);
    const view = render(
      <Harness initial="fix it" onSubmit={onSubmit} pickChatFiles={pickChatFiles} flowContext={flowContext} repairExpected newId={nextId}
        reportWarnEvent={reportWarnEvent} onFlowSent={onFlowSent} />,
    );
    const attach = () => act(async () => (view.container.querySelector('button[aria-label^="Upload file"]') as HTMLButtonElement).click());
    await attach();
    key(field(view.container), 'Enter');
    expect(onSubmit).toHaveBeenCalledWith(expect.objectContaining({ flowContext, attachments: [expect.objectContaining({ path: '/tmp/pkg.zip' })] }));
    expect(onFlowSent).toHaveBeenCalledTimes(1);

    pickChatFiles.mockResolvedValueOnce([{ path: '/tmp/pkg.zip', name: 'pkg.zip' }, { path: '/home/u/other.zip', name: 'other.zip' }]);
    await attach();
    type(field(view.container), 'again');
    key(field(view.container), 'Enter');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(view.container.textContent).toContain(
      'This repair flow is already bound to one package. Remove the newly attached .skill/.zip file, or restart the repair flow from the Skills sidebar.');
    expect(reportWarnEvent).toHaveBeenCalledWith('skill.package.repair.conflicting_package_attachment',
      expect.objectContaining({ attachment_count: 2, package_attachment_count: 2, has_package_path: true }));
    view.unmount();
  });

  it('refuses a send whose expected repair context is gone', () => {
    const onSubmit = vi.fn();
    const reportWarnEvent = vi.fn();
    const view = render(<Harness initial="fix it" onSubmit={onSubmit} repairExpected reportWarnEvent={reportWarnEvent} />);
    key(field(view.container), 'Enter');
    expect(onSubmit).not.toHaveBeenCalled();
    expect(view.container.textContent).toContain('The skill package repair context was lost. Start the repair flow again from the Skills sidebar.');
    expect(reportWarnEvent).toHaveBeenCalledWith('skill.package.repair.context_dropped_before_submit', expect.objectContaining({ source: 'sidebar' }));
    view.unmount();
  });
});
