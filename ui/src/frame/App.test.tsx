// @vitest-environment jsdom
import { act, StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import { SAVE_DEBOUNCE_MS } from '../chat/store/saveScheduler';
import { SCHEDULER_COMMANDS } from '../drawers/automation/schedulerApi';
import { LIST_POLL_MS } from '../sessions/listRefresher';
import { App } from './App';
import { createFakeCore, installFakeCore, removeFakeCore, until } from './fakeCore';

// How often the settings' guide button (drawn whenever the page's layout is) and the conversation
// list are drawn; the wrappers draw the real parts.
const drawn = vi.hoisted(() => ({ guide: 0, list: 0 }));
vi.mock('../settings/UserGuideButton', async (original) => {
  const real = await original<typeof import('../settings/UserGuideButton')>();
  return { ...real, UserGuideButton: (props: Parameters<typeof real.UserGuideButton>[0]) => (drawn.guide += 1, real.UserGuideButton(props)) };
});
vi.mock('../sessions/ConversationList', async (original) => {
  const real = await original<typeof import('../sessions/ConversationList')>();
  return { ...real, ConversationList: (props: Parameters<typeof real.ConversationList>[0]) => (drawn.list += 1, real.ConversationList(props)) };
});

function type(field: HTMLTextAreaElement, text: string) {
  act(() => {
    field.focus();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const earlier = {
  id: 'session-earlier',
  title: 'Earlier chat',
  createdAt: 1_700_000_000_000,
  updatedAt: 1_700_000_100_000,
  messages: [
    { id: 'u0', role: 'user', content: 'Earlier question' },
    { id: 'a0', role: 'assistant', content: 'Earlier answer' },
  ],
};

const ownEndpoint = {
  ui_language: 'en',
  custom_llm_endpoint: { base_url: 'http://127.0.0.1:9/v1', chat_model: 'chat', multimodal_model: 'vision', embedding_model: 'embed' },
  custom_llm_apikey: 'sk-local',
};

const memory = { summary: { rules_ready: false, memory_enabled: false, setup_state: 'ready', entry_count: 0 }, global_rules: null, semantic_memory: null };

describe('the chat window', () => {
  let core: ReturnType<typeof createFakeCore>;
  let preferences: Record<string, unknown>;
  let sessions: Record<string, unknown>[];
  let table: Parameters<typeof installFakeCore>[0];
  beforeEach(() => {
    preferences = ownEndpoint;
    sessions = [{ id: earlier.id, title: earlier.title, createdAt: earlier.createdAt, updatedAt: earlier.updatedAt, messageCount: 2 }];
    table = {
      get_current_auth_env: () => 'us',
      get_user_preferences: () => preferences,
      get_update_state: () => ({ enabled: false, phase: 'idle' }),
      list_chat_sessions: () => sessions,
      get_chat_session: ({ sessionId }) => (sessionId === earlier.id ? earlier : null),
      get_running_requests: () => [],
      pick_chat_files: () => [],
      get_env_config: () => ({ env: 'us' }),
      sidebar_get_memory_overview: () => memory,
      sidebar_list_memory_items: () => memory,
    };
    core = installFakeCore(table);
  });
  afterEach(() => {
    removeFakeCore(core);
    vi.useRealTimers();
  });

  it('sends a typed message into the open conversation and shows the streamed answer', async () => {
    const view = render(<App />);
    const text = () => view.container.textContent ?? '';
    await until(() => text().includes('Earlier answer') && text().includes('Earlier chat'), 'the stored conversation');
    expect(core.token()).toBe('page-token');
    await until(() => core.callsOf('get_user_preferences').length > 0, 'the preferences');

    const field = view.container.querySelector('textarea')!;
    type(field, 'What is new?');
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await until(() => core.callsOf('start_chat').length === 1, 'start_chat');
    const request = core.callsOf('start_chat')[0].args.request as { request_id: string; session_id: string; messages: { role: string; content: string }[] };
    expect(request.session_id).toBe(earlier.id);
    expect(request.messages.map((m) => m.content)).toEqual(['Earlier question', 'Earlier answer', 'What is new?']);
    expect(field.value).toBe('');

    core.emit('chat:progress', { request_id: request.request_id, progress: { type: 'text', text: 'Partly streamed', step: 1, timestamp: Date.now() } });
    await until(() => text().includes('Partly streamed'), 'the streamed text');
    expect(view.container.querySelector('.stop-button')).not.toBeNull();

    core.emit('chat:done', { request_id: request.request_id, content: 'Partly streamed, now complete.' });
    await until(() => text().includes('Partly streamed, now complete.') && !view.container.querySelector('.stop-button'), 'the final answer');
    view.unmount();
  });

  it('draws the conversation list, not the whole layout, when an answer streams and ends', async () => {
    // The page's timers run on a fake clock, so while the pieces stream only the time that draws
    // them passes, however slow the machine: the save they schedule, and the list's read of it, come later.
    vi.useFakeTimers();
    // A core with the scheduler: the sidebar's automation entry counts the running requests.
    removeFakeCore(core);
    core = installFakeCore({ ...table, reconcile_chat_sessions: () => [], ...Object.fromEntries(SCHEDULER_COMMANDS.map((name) => [name, () => []])) });
    const view = render(<App />);
    const text = () => view.container.textContent ?? '';
    const badges = () => [...view.container.querySelectorAll('.session-badge')].map((b) => b.textContent);
    await until(() => text().includes('Earlier answer') && text().includes('Earlier chat'), 'the stored conversation');
    const field = view.container.querySelector('textarea')!;
    type(field, 'What is new?');
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await until(() => core.callsOf('start_chat').length === 1 && badges().includes('Running'), 'the running request');
    const { request_id } = core.callsOf('start_chat')[0].args.request as { request_id: string };
    // The send's save waits out its debounce and the list draws it at its next read of the store:
    // both come before the count starts.
    await act(async () => void (await vi.advanceTimersByTimeAsync(SAVE_DEBOUNCE_MS + LIST_POLL_MS)));
    const age = () => view.container.querySelector('.session-item.current .session-age')?.textContent;
    await until(() => age() === 'Just now', 'the list showing the saved conversation');
    drawn.guide = 0;
    drawn.list = 0;
    for (const piece of ['First piece', ' second piece']) {
      core.emit('chat:progress', { request_id, progress: { type: 'text', text: piece, step: 1, timestamp: Date.now() } });
      await until(() => text().includes(piece), 'the streamed piece');
    }
    expect(drawn).toEqual({ guide: 0, list: 0 });
    expect(text()).toContain('Running 1');
    core.emit('chat:done', { request_id, content: 'First piece second piece, complete.' });
    await until(() => text().includes('complete.') && !view.container.querySelector('.stop-button'), 'the final answer');
    // The list still follows its own inputs: the running badge goes.
    await until(() => badges().length === 0, 'the running badge gone');
    await until(() => text().includes('Running 0'), "the sidebar's running count");
    expect(drawn.guide).toBe(0);
    expect(drawn.list).toBeGreaterThan(0);
    await until(() => core.callsOf('save_chat_session').some((c) => JSON.stringify(c.args).includes('complete.')), 'the saved answer');
    await until(() => core.callsOf('reconcile_chat_sessions').length > 0, 'the index reconciled after the save');
    view.unmount();
  });

  it('shows the open conversation in the title line and sends feedback with its session', async () => {
    const view = render(<App />);
    const text = () => view.container.textContent ?? '';
    await until(() => text().includes('Earlier answer'), 'the stored conversation');
    expect(view.container.querySelector('.chat-title-line')?.textContent).toBe('Earlier chat');
    expect(text()).not.toContain('Try these');

    click(view.container.querySelector('[aria-label="Feedback"]'));
    const field = document.body.querySelector<HTMLTextAreaElement>('[role="dialog"] textarea')!;
    type(field, '  The answer stopped early. ');
    click(buttonByText(document.body.querySelector('[role="dialog"]')!, 'Submit'));
    await until(() => core.callsOf('track_ui_event').some((c) => c.args.eventName === 'app.feedback'), 'the feedback event');
    const sent = core.callsOf('track_ui_event').find((c) => c.args.eventName === 'app.feedback')!;
    expect(sent.args.properties).toEqual({ feedback_text: 'The answer stopped early.', ui_language: 'en', session_id: earlier.id });
    await until(() => document.body.textContent!.includes('Feedback received, thank you!'), 'the thank-you notice');
    view.unmount();
  });

  it('greets an empty session and sends a suggestion chip through the composer', async () => {
    sessions = [];
    const view = render(<App />);
    const text = () => view.container.textContent ?? '';
    await until(() => text().includes('Try these') && core.callsOf('get_user_preferences').length > 0, 'the welcome screen');
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(view.container.querySelector('.chat-title-line')?.textContent).toBe('New Task');
    expect(view.container.querySelector('textarea')!.rows).toBe(3);

    const chip = [...view.container.querySelectorAll<HTMLButtonElement>('.suggestion-chip:not([aria-hidden])')].find(
      (b) => b.textContent === 'How is humanoid robotics technology evolving?',
    );
    click(chip);
    await until(() => core.callsOf('start_chat').length === 1, 'start_chat');
    const request = core.callsOf('start_chat')[0].args.request as { messages: { content: string }[] };
    expect(request.messages.map((m) => m.content)).toEqual(['How is humanoid robotics technology evolving?']);
    await until(() => !text().includes('Try these'), 'the message list');
    expect(view.container.querySelector('textarea')!.value).toBe('');
    view.unmount();
  });

  // After a restart without a keyring the endpoint and models are kept, the key is not.
  it('with an endpoint whose key was not kept refuses to send, says the key is missing and opens the key field', async () => {
    preferences = { ui_language: 'en', custom_llm_endpoint: ownEndpoint.custom_llm_endpoint, custom_llm_apikey: '' };
    const view = render(<App />);
    const text = () => view.container.textContent ?? '';
    await until(() => text().includes('Earlier answer') && core.callsOf('get_user_preferences').length > 0, 'the start-up');
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

    const field = view.container.querySelector('textarea')!;
    type(field, 'Hello');
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await until(() => !!document.body.querySelector('[role="dialog"]'), 'the endpoint dialog');
    expect(text()).toContain('The API key of your LLM endpoint is missing: without a system keyring it was kept for the last run only.');
    expect(text()).toContain('LLM_API_KEY');
    await until(() => (document.activeElement as HTMLInputElement | null)?.type === 'password', 'the key field focused');
    expect(core.callsOf('start_chat')).toHaveLength(0);
    expect(field.value).toBe('Hello');
    view.unmount();
  });

  it('collapsed, the sidebar is a strip of icons and the send gate still opens the endpoint dialog', async () => {
    preferences = { ui_language: 'en', custom_llm_endpoint: ownEndpoint.custom_llm_endpoint, custom_llm_apikey: '' };
    const view = render(<App />);
    const text = () => view.container.textContent ?? '';
    await until(() => text().includes('Earlier chat') && core.callsOf('get_user_preferences').length > 0, 'the start-up');
    click(view.container.querySelector('[aria-label="Collapse sidebar"]'));

    const sidebar = view.container.querySelector('aside')!;
    expect(sidebar.textContent).not.toContain('Earlier chat');
    expect([...sidebar.querySelectorAll('button')].map((b) => b.title)).toEqual(['Memories · Rules missing · Memory off', 'New Task', 'Settings']);
    click(sidebar.querySelector('[aria-label="Settings"]'));
    // The popover's code arrives on this first opening.
    await until(() => !!sidebar.querySelector('[role="dialog"]')?.textContent?.includes('Color mode'), 'the settings popover');

    const field = view.container.querySelector('textarea')!;
    type(field, 'Hello');
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    await until(() => !!document.body.querySelector('[role="dialog"][aria-label="LLM Endpoint"]'), 'the endpoint dialog');
    expect(core.callsOf('start_chat')).toHaveLength(0);
    view.unmount();
  });

  it('sends a language change once, also when React runs state updaters twice', async () => {
    const view = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await until(() => core.callsOf('get_user_preferences').length > 0 && !!view.container.querySelector('.settings-entry'), 'the settings');
    click(view.container.querySelector('.settings-entry'));
    await until(() => !!view.container.querySelector('.settings-panel'), 'the settings popover');
    click(buttonByText(view.container.querySelector('.settings-panel')!, '中文'));
    await until(() => view.container.textContent!.includes('界面语言'), 'the Chinese settings');
    expect(core.callsOf('set_ui_language').map((c) => c.args)).toEqual([{ language: 'zh' }]);
    view.unmount();
  });
});

describe('the page without a bridge token', () => {
  it('says what is missing instead of waiting for the sessions', () => {
    window.location.hash = '';
    const view = render(<App />);
    const text = view.container.textContent ?? '';
    expect(text).toContain('This page is missing its bridge token');
    expect(text).toContain('ostrel --headless');
    expect(text).not.toContain('Loading session');
    view.unmount();
  });
});
