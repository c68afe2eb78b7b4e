// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SendGateInput } from '../../composer/sendGate';
import type { ChatMessageRecord } from '../progress/types';
import { ChatSystemProvider } from '../react/chatContext';
import { createChatSystem } from '../runtime/chatSystem';
import { createTestBridge } from '../runtime/testBridge';
import { testChatSystemDeps } from '../runtime/testChatSystem';
import { CURRENT_SESSION_KEY } from '../store/localSessions';
import { ChatArea, preloadConversation } from './ChatArea';
import { buttonByText, click, render } from './testRender';

// The list as the page has it (memoised), counting the times it is drawn.
const listRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock('./ChatMessageList', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./ChatMessageList')>();
  const { createElement, memo } = await import('react');
  const Counted = memo(function Counted(props: Parameters<typeof actual.ChatMessageList>[0]) {
    listRenders.count += 1;
    return createElement(actual.ChatMessageList, props);
  });
  return { ...actual, ChatMessageList: Counted };
});

const WORKSPACE = '/home/u/Documents/Ostrel/workspaces/a';
const noEndpoint: SendGateInput = {
  preferencesLoaded: true, signedIn: false, quillopApiKey: null, customLlmEndpoint: null, customLlmApikey: null, signInAvailable: false,
};
const ownEndpoint: SendGateInput = {
  ...noEndpoint,
  customLlmEndpoint: { base_url: 'http://127.0.0.1:9', chat_model: 'c', multimodal_model: 'm', embedding_model: 'e' },
  customLlmApikey: 'k',
};

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

const answered: ChatMessageRecord[] = [{ id: 'assistant-1', role: 'assistant', content: 'The quick answer.', requestId: 'req-1' }];

async function mount(sendGate: SendGateInput = noEndpoint, { messages = answered, running = [] as unknown[] } = {}) {
  await preloadConversation();
  const summary = { id: 'a', title: 'Alpha', createdAt: 1, updatedAt: 2, messageCount: messages.length, starred: false };
  const test = createTestBridge({
    get_app_paths: () => ({ app_data_dir: '/home/u/.local/share/app', workspaces_dir: '/home/u/Documents/Ostrel', max_concurrent_tasks: 3 }),
    get_running_requests: () => running,
    get_running_request_progress: () => [],
    list_chat_sessions: () => [summary],
    reconcile_chat_sessions: () => [],
    get_chat_session: () => ({ ...summary, messages, progressByMessageId: {} }),
    save_chat_session: () => null,
    get_session_folder_mounts: () => [],
    get_session_image_assets: () => [],
    get_session_workspace_path: () => WORKSPACE,
    open_workspace_folder: () => null,
  });
  const data: Record<string, string> = { [CURRENT_SESSION_KEY]: 'a' };
  const system = createChatSystem(testChatSystemDeps(test.bridge, data, { newId: (p) => `${p}${Math.random()}` }));
  await system.start();
  system.actions.setSelectedModelId('model-x');
  const view = render(
    <ChatSystemProvider system={system}>
      <ChatArea uiLanguage="en" sendGate={sendGate} onOpenEndpointSettings={vi.fn()} />
    </ChatSystemProvider>,
  );
  await act(async () => undefined);
  cleanup = () => {
    view.unmount();
    system.dispose();
  };
  return { test, system, view };
}

describe('ChatArea', () => {
  it('gives the cards the session folder and the home folder', async () => {
    const { system, view } = await mount();
    act(() => {
      system.runtime.view('a').pendingApproval = {
        request_id: 'req-1', tool_call_id: 't', tool_name: 'exec', question: 'Run it?',
        proposal: { runtime_scope: 'workspace_process', command_preview: 'ls', cwd_path: WORKSPACE },
      };
      system.runtime.refresh();
    });
    expect([...view.container.querySelectorAll('.chat-card .badge')].map((b) => b.textContent)).toContain('Session folder');
    click(buttonByText(view.container, 'Details'));
    expect(view.container.querySelector('.chat-card')?.textContent).toContain('~/Documents/Ostrel/workspaces/a');
    expect(view.container.querySelector(`button[title="Open current session folder: ${WORKSPACE}"]`)).not.toBeNull();
  });

  it('drops the chosen model while the own endpoint with a key is configured', async () => {
    const kept = await mount(noEndpoint);
    expect(kept.system.getState().selectedModelId).toBe('model-x');
    cleanup?.();
    const reset = await mount(ownEndpoint);
    expect(reset.system.getState().selectedModelId).toBeNull();
  });

  it('quotes selected message text into the composer and focuses the field', async () => {
    const { view } = await mount();
    const text = view.container.querySelector('[data-chat-message-id="assistant-1"]')!;
    const range = document.createRange();
    range.selectNodeContents(text);
    Object.assign(range, { getClientRects: () => [], getBoundingClientRect: () => ({ top: 10, left: 10, width: 50, height: 10 }) });
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    await act(async () => {
      document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 0));
    });
    click(buttonByText(view.container, 'Add to chat'));
    const chip = view.container.querySelector('.composer-chips .chip');
    expect(chip?.textContent).toContain('The quick answer.');
    expect(document.activeElement).toBe(view.container.querySelector('textarea'));
  });

  it('ticks the running turn\'s thinking time on its row', async () => {
    vi.useFakeTimers();
    try {
      const messages: ChatMessageRecord[] = [
        { id: 'user-1', role: 'user', content: 'Look into it' },
        { id: 'assistant-1', role: 'assistant', content: '', requestId: 'req-1' },
      ];
      const { view } = await mount(noEndpoint, { messages, running: [{ request_id: 'req-1', session_id: 'a', started_at: Date.now() }] });
      const row = () => view.container.querySelector('.thinking-row')?.textContent;
      expect(row()).toBe('Thinking... 0s');
      act(() => vi.advanceTimersByTime(3000));
      expect(row()).toBe('Thinking... 3s');
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves the conversation undrawn while only the composer\'s text changes', async () => {
    const { system } = await mount();
    const before = listRenders.count;
    act(() => system.runtime.handleInputChange('draft'));
    act(() => system.runtime.handleInputChange('draft two'));
    expect(system.getState().input).toBe('draft two');
    expect(listRenders.count).toBe(before);
  });
});
