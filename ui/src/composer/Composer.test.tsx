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
