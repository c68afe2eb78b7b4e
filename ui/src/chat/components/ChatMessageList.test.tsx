// @vitest-environment jsdom
import { act, createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { t } from '../../i18n/catalogue';
import { PageTextError } from '../../i18n/pageText';
import type { ChatMessageRecord } from '../progress/types';
import { noteTurnEndedHere } from '../runtime/turnEndsHere';
import { ChatMessageList, showsAsTurn, type ChatMessageListProps } from './ChatMessageList';
import { click, render } from './testRender';

const user = (i: number, content = `question ${i}`): ChatMessageRecord => ({ id: `user-${i}`, role: 'user', content });
const answer = (i: number, fields: Partial<ChatMessageRecord> = {}): ChatMessageRecord => ({ id: `assistant-${i}`, role: 'assistant', content: `answer ${i}`, ...fields });

function list(overrides: Partial<ChatMessageListProps>) {
  const props: ChatMessageListProps = {
    scrollViewportRef: createRef(),
    messagesContentRef: createRef(),
    showScrollButton: false,
    onScrollButtonClick: vi.fn(),
    showSessionLoadingSkeleton: false,
    messages: [],
    activeAssistantMessageId: null,
    progressHistory: [],
    progressByMessageId: {},
    isLoading: false,
    uiLanguage: 'en',
    sessionId: 'session-1',
    imageAssets: new Map(),
    pendingAsk: null,
    pendingApproval: null,
    error: null,
    submitAskResponse: vi.fn(),
    cancelAsk: vi.fn(),
    stopChat: vi.fn(),
    submitApprovalResponse: vi.fn(),
    ...overrides,
  };
  return { props, view: render(<ChatMessageList {...props} />) };
}

const shownIds = (container: HTMLElement) =>
  [...container.querySelectorAll('.message-row')].map((el) => el.getAttribute('data-chat-message-id'));

describe('ChatMessageList', () => {
  it('renders only the messages near the viewport of a long conversation', () => {
    const messages = Array.from({ length: 200 }, (_, i) => (i % 2 ? answer(i) : user(i)));
    const { view } = list({ messages });
    // Unmeasured messages count 180 pixels with 20 between; a closed viewport shows the first ones within the overscan.
    expect(shownIds(view.container)).toEqual(['user-0', 'assistant-1', 'user-2', 'assistant-3', 'user-4']);
    view.unmount();
  });

  // A screen reader says what a live region gains, not what it held when drawn: the region is there
  // while the answer streams, and the cut note or the failure line is added to it as the turn ends.
  it.each([
    ['the cut note', { content: 'Half of', completionStatus: 'done', cutOff: 'output_limit' } as const,
      'The answer was cut off here: the model reached its output limit.'],
    ['the failure line of an interrupted turn',
      { content: 'Half of\n\nError: The core stopped running this request before the answer was complete.', completionStatus: 'interrupted' } as const,
      'Error: The core stopped running this request before the answer was complete.'],
  ])('adds %s to the live region the streaming answer had, drawn once', async (_name, ended, said) => {
    const requestId = 'request-1';
    const streaming = answer(1, { content: 'Half of', requestId });
    const { props, view } = list({ messages: [user(0), streaming], activeAssistantMessageId: streaming.id, isLoading: true });
    const region = view.container.querySelector('.message-row-assistant [aria-live="polite"]')!;
    expect(region.textContent).toBe('');
    view.rerender(<ChatMessageList {...props} messages={[user(0), { ...streaming, ...ended }]} activeAssistantMessageId={null} isLoading={false} />);
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    const regions = view.container.querySelectorAll('.message-row-assistant [aria-live="polite"]');
    expect(regions).toHaveLength(1);
    expect(regions[0]).toBe(region);
    expect(region.textContent).toBe(said);
    // The line is drawn once, below the text streamed before it.
    const row = view.container.querySelector('.message-row-assistant')!.textContent!;
    expect(row.split(said).length - 1).toBe(1);
    expect(row.indexOf('Half of')).toBeLessThan(row.indexOf(said));
    view.unmount();

    // The same answer in a chat opened afterwards: the line is there, and no live region says it.
    const { view: opened } = list({ messages: [user(0), { ...streaming, ...ended }] });
    expect(opened.container.querySelector('.message-row-assistant')!.textContent).toContain(said);
    expect(opened.container.querySelectorAll('[aria-live]')).toHaveLength(0);
    opened.unmount();
  });

  // A turn that ends before any text came draws the page's line where a failure line goes: said
  // once as it appears, in the page's language, and not by a chat opened afterwards (a queued
  // turn's cancel line is stored without a status).
  it.each([
    ['stopped before any text came', 'en', { content: 'Stopped.', completionStatus: 'stopped' } as const, 'Stopped.'],
    ['stopped before any text came, on a Chinese page', 'zh', { content: 'Stopped.', completionStatus: 'stopped' } as const, '已停止。'],
    ['cancelled before it started', 'ja', { content: '[Cancelled before start]' } as const, t('line.cancelled_before_start', 'ja')],
  ] as const)('says the line of a turn %s, once', async (_name, uiLanguage, ended, said) => {
    const waiting = answer(1, { content: '', requestId: 'request-1' });
    const { props, view } = list({ messages: [user(0), waiting], activeAssistantMessageId: waiting.id, isLoading: true, uiLanguage });
    const region = view.container.querySelector('.message-row-assistant [aria-live="polite"]')!;
    expect(region.textContent).toBe('');
    view.rerender(<ChatMessageList {...props} messages={[user(0), { ...waiting, ...ended }]} activeAssistantMessageId={null} isLoading={false} />);
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(view.container.querySelectorAll('.message-row-assistant [aria-live="polite"]')[0]).toBe(region);
    expect(region.textContent).toBe(said);
    expect(view.container.querySelector('.message-row-assistant')!.textContent!.split(said).length - 1).toBe(1);
    view.unmount();

    const { view: opened } = list({ messages: [user(0), { ...waiting, ...ended }], uiLanguage });
    expect(opened.container.querySelector('.message-row-assistant')!.textContent!.split(said).length - 1).toBe(1);
    expect(opened.container.querySelectorAll('[aria-live]')).toHaveLength(0);
    opened.unmount();
  });

  // A turn that fails at once can end before the page drew it running: first drawn ended, its end
  // is still news when it ended in the chat shown, and only that once.
  it('says the line of a turn that ended here before it was drawn running, once', async () => {
    const said = 'Error: The core stopped running this request before the answer was complete.';
    const ended = answer(1, { content: `Half of\n\n${said}`, completionStatus: 'interrupted', requestId: 'request-1' });
    noteTurnEndedHere(ended.id);
    const { view } = list({ messages: [user(0), ended] });
    const region = view.container.querySelector('.message-row-assistant [aria-live="polite"]')!;
    expect(region.textContent).toBe('');
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(region.textContent).toBe(said);
    view.unmount();

    const { view: opened } = list({ messages: [user(0), ended] });
    expect(opened.container.querySelector('.message-row-assistant')!.textContent).toContain(said);
    expect(opened.container.querySelectorAll('[aria-live]')).toHaveLength(0);
    opened.unmount();
  });

  it('edits and resends only the last user message, then closes the form', async () => {
    const onEdit = vi.fn().mockResolvedValue(undefined);
    const { view } = list({ messages: [user(0), answer(1), user(2, 'draft')], onEditLastUserMessage: onEdit });
    const editButtons = view.container.querySelectorAll('button[aria-label="Edit and resend message"]');
    expect(editButtons).toHaveLength(1);
    click(editButtons[0]);
    const field = view.container.querySelector('textarea')!;
    expect(field.value).toBe('draft');
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
      setter.call(field, 'better question');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => (view.container.querySelector('button[aria-label="Send edited message"]') as HTMLButtonElement).click());
    expect(onEdit).toHaveBeenCalledWith('user-2', 'better question');
    expect(view.container.querySelector('textarea')).toBeNull();
    view.unmount();
  });

  // The page's own words in the list's language; the core's reason as it came.
  it.each([
    ['en', new PageTextError('chat.edit.failed', { reason: 'message_not_last_user' }), 'Unable to edit last message: message_not_last_user'],
    ['zh', new PageTextError('chat.edit.failed', { reason: 'message_not_last_user' }), '无法编辑最后一条消息：message_not_last_user'],
    ['ja', new PageTextError('chat.noSession'), 'アクティブなセッションがありません'],
    ['ja', new Error('busy'), 'busy'],
  ] as const)('keeps the form open when the resend fails and says why (%s)', async (uiLanguage, failure, shown) => {
    const onEdit = vi.fn().mockRejectedValueOnce(failure).mockResolvedValue(undefined);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { view } = list({ messages: [user(0, 'hello')], onEditLastUserMessage: onEdit, uiLanguage });
    click(view.container.querySelector(`button[aria-label="${t('chat.editLabel', uiLanguage)}"]`));
    const send = () => act(async () => (view.container.querySelector('.message-edit button[type="submit"]') as HTMLButtonElement).click());
    await send();
    expect(errors).toHaveBeenCalledWith('Failed to edit message:', failure);
    expect(view.container.querySelector('textarea')?.value).toBe('hello');
    expect(view.container.querySelector('.message-edit [role="alert"]')?.textContent).toBe(shown);
    // Sent again, the edit goes and the form closes.
    await send();
    expect(view.container.querySelector('textarea')).toBeNull();
    errors.mockRestore();
    view.unmount();
  });

  it('draws a running turn as a timeline with the thinking row and shows the New content pill when asked', () => {
    const { props, view } = list({ messages: [user(0), answer(1, { content: '' })], activeAssistantMessageId: 'assistant-1', isLoading: true, showScrollButton: true });
    expect(view.container.querySelector('.thinking-row')?.textContent).toContain('Thinking...');
    click([...view.container.querySelectorAll('button')].find((b) => b.textContent?.includes('New content')));
    expect(props.onScrollButtonClick).toHaveBeenCalled();
    view.unmount();
  });

  // A stored chat as this version and earlier ones keep it: the lines after "Error: " in English,
  // the cut notes as codes. A Chinese or Japanese page words them all in its language.
  it.each([
    ['zh', '错误：Ostrel 核心在回答完成之前停止了这次请求。', '错误：模型服务在回答途中关闭了连接，回答没有完成。',
      '回答在此处被截断：模型服务在回答完成之前关闭了连接。', '回答在此处被截断：模型已达到输出长度上限。'],
    ['ja', 'エラー：回答が完了する前に、Ostrel のコアがこのリクエストの実行を停止しました。',
      'エラー：モデルサービスが回答の途中で接続を閉じたため、回答は完了しませんでした。',
      '回答はここで途切れています：回答が完了する前にモデルサービスが接続を閉じました。',
      '回答はここで途切れています：モデルが出力の上限に達しました。'],
  ] as const)('words the lines of answers cut short in the page language (%s)', (uiLanguage, crash, closed, streamNote, limitNote) => {
    // Five rows: all within what a closed viewport draws.
    const messages = [
      user(0),
      answer(1, { content: 'Kept\n\nError: The core stopped running this request before the answer was complete.', completionStatus: 'interrupted' }),
      answer(2, {
        content: 'Read\n\nError: Stream error: error decoding response body MODEL_PROVIDER_ERROR: The model service closed the connection mid-answer, before the answer was complete.',
        completionStatus: 'error',
      }),
      answer(3, { content: 'Half of an answer', completionStatus: 'done', cutOff: 'stream_closed' }),
      answer(4, { content: 'Half of it', completionStatus: 'done', cutOff: 'output_limit' }),
    ];
    const { view } = list({ messages, uiLanguage });
    const shown = view.container.textContent ?? '';
    expect(shown).toContain('Kept');
    expect(shown).toContain('Read');
    expect([...view.container.querySelectorAll('.turn-failure')].map((line) => line.textContent)).toEqual([crash, closed]);
    expect(shown).not.toMatch(/Error: |The core stopped|closed the connection/);
    expect([...view.container.querySelectorAll('.answer-cut-off')].map((note) => note.textContent)).toEqual([streamNote, limitNote]);
    view.unmount();
  });

  it('draws a stored answer whose tool invocation has no name', () => {
    const stored = answer(1, { toolInvocations: [{ toolCallId: 't1', state: 'result', args: { path: 'shot.png' }, result: { ok: true } }] });
    const { view } = list({ messages: [user(0), stored] });
    expect(shownIds(view.container)).toEqual(['user-0', 'assistant-1']);
    expect(view.container.querySelector('[data-chat-message-id="assistant-1"]')?.textContent).toContain('answer 1');
    view.unmount();
  });
});

describe('showsAsTurn', () => {
  it.each([
    ['a user message', user(0), undefined, false],
    ['an answer with stored progress', answer(1), [{ type: 'text', text: 'x' }], true],
    ['a plain answer of a request', answer(1, { requestId: 'req-1' }), undefined, true],
    ['an answer with tool cards but no progress', answer(1, { requestId: 'req-1', toolInvocations: [{ toolName: 'files' }] }), undefined, false],
    ['an answer without request', answer(1), undefined, false],
  ])('%s', (_name, message, progress, expected) => {
    expect(showsAsTurn(message, progress)).toBe(expected);
  });
});
