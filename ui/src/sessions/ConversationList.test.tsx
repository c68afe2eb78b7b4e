// @vitest-environment jsdom
import { Profiler, act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChatSystemProvider } from '../chat/react/chatContext';
import { createChatSystem } from '../chat/runtime/chatSystem';
import { createTestBridge } from '../chat/runtime/testBridge';
import { testChatSystemDeps } from '../chat/runtime/testChatSystem';
import { CURRENT_SESSION_KEY } from '../chat/store/localSessions';
import { useRuntimeApprovalSessionIds } from './approvalSessions';
import { ConversationList } from './ConversationList';
import { DeleteConversationDialog } from './DeleteConversationDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const summaries = [
  { id: 'a', title: 'Alpha', createdAt: 1, updatedAt: 20, messageCount: 2, starred: false },
  {
    id: 'b',
    title: 'Beta',
    createdAt: 1,
    updatedAt: 10,
    messageCount: 2,
    starred: false,
    usage: { provider_tokens: { observed: true, input: 1200, output: 300, cache_read_input: 0, cache_creation_input: 0 } },
  },
];

// The list as the page gives it the sessions with an approval waiting.
function PageList({ system, collapsed }: { system: Parameters<typeof useRuntimeApprovalSessionIds>[0]; collapsed: boolean }) {
  const approvalSessionIds = useRuntimeApprovalSessionIds(system);
  return (
    <Profiler id="list" onRender={() => (listRenders.count += 1)}>
      <ConversationList lang="en" collapsed={collapsed} approvalSessionIds={approvalSessionIds} />
    </Profiler>
  );
}
const listRenders = { count: 0 };

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

async function mount(collapsed = false) {
  // The core's index: saves update it.
  const index = summaries.map((s) => ({ ...s }));
  const test = createTestBridge({
    get_app_paths: () => ({}),
    get_running_requests: () => [],
    list_chat_sessions: () => index,
    reconcile_chat_sessions: () => [],
    get_chat_session: (args) => ({
      ...summaries.find((s) => s.id === args!.sessionId),
      messages: [{ id: 'u', role: 'user', content: 'q' }],
      progressByMessageId: {},
    }),
    save_chat_session: (args) => {
      const session = (args!.request as { session: (typeof index)[number] }).session;
      const at = index.findIndex((s) => s.id === session.id);
      index[at] = { ...index[at], title: session.title, updatedAt: session.updatedAt, starred: session.starred };
      return null;
    },
    delete_chat_session: () => null,
    get_session_folder_mounts: () => [],
    get_session_image_assets: () => [],
  });
  const data: Record<string, string> = { [CURRENT_SESSION_KEY]: 'a' };
  const system = createChatSystem(testChatSystemDeps(test.bridge, data, { newId: (p) => `${p}${Math.random()}` }));
  await system.start();
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => {
    root!.render(
      <ChatSystemProvider system={system}>
        <PageList system={system} collapsed={collapsed} />
      </ChatSystemProvider>,
    );
  });
  await act(async () => undefined);
  const buttons = (text: string) => [...host.querySelectorAll('button')].filter((b) => b.textContent === text);
  const click = async (el: Element) => act(async () => (el as HTMLElement).click());
  const openMenu = (index: number) => click(host.querySelectorAll('[aria-label="Conversation actions"]')[index]);
  return { test, system, host, buttons, click, openMenu };
}

describe('conversation list', () => {
  it('keeps the old title when renamed to white space only', async () => {
    const h = await mount();
    await h.openMenu(1);
    await h.click(h.buttons('Rename')[0]);
    const field = h.host.querySelector('input[aria-label="Rename"]') as HTMLInputElement;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(field, '   ');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(h.test.callsOf('save_chat_session')).toHaveLength(0);
    expect(h.host.textContent).toContain('Beta');
  });

  it('gives a new title of the current session to the list and the open chat', async () => {
    const h = await mount();
    const line = () => h.system.getTitle().title;
    expect(line()).toBe('Alpha');
    await h.openMenu(0);
    await h.click(h.buttons('Rename')[0]);
    const field = h.host.querySelector('input[aria-label="Rename"]') as HTMLInputElement;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(field, 'Quarterly plan');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    await act(async () => undefined);
    expect(line()).toBe('Quarterly plan');
    expect(h.host.querySelector('ul .session-title')?.textContent).toBe('Quarterly plan');
  });

  it('shows the refusal for a session with a running request and keeps it', async () => {
    const h = await mount();
    await act(async () => void h.system.runtime.enqueueChatMessage({ content: 'work', targetSessionId: 'a' }));
    expect(h.host.textContent).toContain('Running');
    await h.openMenu(0);
    await h.click(h.buttons('Delete')[0]);
    await h.click(h.buttons('Delete conversation')[0]);
    expect(h.host.querySelector('[role="alert"]')?.textContent).toBe(
      'This conversation has running or queued tasks. Stop and clear the queue before deleting.',
    );
    expect(h.test.callsOf('delete_chat_session')).toHaveLength(0);
  });

  it('marks the session whose request waits for an approval as Pending until the request ends', async () => {
    const h = await mount();
    await act(async () => void h.system.runtime.enqueueChatMessage({ content: 'work', targetSessionId: 'b' }));
    const requestId = h.system.runtime.runEntry('b').runningRequestId!;
    const badges = (index: number) => [...h.host.querySelectorAll('.session-open')[index].querySelectorAll('.session-badge')].map((b) => b.textContent);
    expect(badges(1)).toEqual(['Running']);
    act(() => h.test.emit('chat:approval_required', { request_id: requestId, tool_call_id: 't', tool_name: 'exec', question: 'Run?', proposal: {} }));
    expect(badges(1)).toEqual(['Running', 'Pending']);
    expect(badges(0)).toEqual([]);
    act(() => h.test.emit('chat:done', { request_id: requestId, content: 'done' }));
    expect(badges(1)).toEqual([]);
  });

  it('is not drawn again for streamed pieces and the answer, only when its badges change', async () => {
    const h = await mount();
    await act(async () => void h.system.runtime.enqueueChatMessage({ content: 'work', targetSessionId: 'a' }));
    const requestId = h.system.runtime.runEntry('a').runningRequestId!;
    const badges = () => [...h.host.querySelectorAll('.session-open')[0].querySelectorAll('.session-badge')].map((b) => b.textContent);
    expect(badges()).toEqual(['Running']);
    listRenders.count = 0;
    const shown = () => JSON.stringify(h.system.getState().messages);
    for (const piece of ['one ', 'two ', 'three']) {
      act(() => h.test.emit('chat:progress', { request_id: requestId, progress: { type: 'text', text: piece, step: 1, timestamp: 1 } }));
      await act(async () => vi.waitFor(() => expect(shown()).toContain(piece), { timeout: 10_000 }));
    }
    expect(listRenders.count).toBe(0);
    act(() => h.test.emit('chat:done', { request_id: requestId, content: 'one two three' }));
    await act(async () => undefined);
    expect(badges()).toEqual([]);
    expect(listRenders.count).toBeGreaterThan(0);
  });

  it('moves a starred session into the Starred section under which Recents follows', async () => {
    const h = await mount();
    await h.openMenu(1);
    await h.click(h.buttons('Star')[0]);
    await act(async () => undefined);
    const headings = [...h.host.querySelectorAll('h3')].map((e) => e.textContent);
    expect(headings).toEqual(['Starred', 'Recents']);
    expect(h.host.querySelector('ul .session-title')?.textContent).toBe('Beta');
  });

  it('titles a session that has token usage with its usage summary', async () => {
    const h = await mount();
    const titles = [...h.host.querySelectorAll('.session-open')].map((b) => [b.textContent?.slice(0, 4), b.getAttribute('title')]);
    expect(titles).toEqual([
      ['Alph', null],
      ['Beta', 'Total tokens: 1.5k\n  Input: 1.2k\n  Output: 300'],
    ]);
  });

  it('collapsed, shows only the New Task icon button, which starts a new session', async () => {
    const h = await mount(true);
    const buttons = [...h.host.querySelectorAll('button')];
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['New Task']);
    expect(h.host.textContent).toBe('');
    expect(h.system.getTitle().sessionId).toBe('a');
    await h.click(buttons[0]);
    expect(h.system.getTitle().sessionId).not.toBe('a');
  });
});

describe('delete dialog', () => {
  it.each<[string, unknown, string]>([
    ['an error', new Error('Disk is busy'), 'Disk is busy'],
    ['a text from the bridge', 'Session is locked', 'Session is locked'],
    ['an object with a message', { message: 'Permission denied' }, 'Permission denied'],
    ['an error without a text', new Error(''), 'Unable to delete this conversation.'],
  ])('shows a thrown failure as its text, else the fallback: %s', async (_name, thrown, shown) => {
    const onThrown = vi.fn();
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    await act(async () => {
      root!.render(<DeleteConversationDialog lang="en" title="Alpha" onCancel={vi.fn()} onConfirm={() => Promise.reject(thrown)} onThrown={onThrown} />);
    });
    const confirm = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Delete conversation')!;
    await act(async () => confirm.click());
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(shown);
    expect(onThrown).toHaveBeenCalledWith(thrown);
  });
});
