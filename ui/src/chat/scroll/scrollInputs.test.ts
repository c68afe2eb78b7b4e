import { describe, expect, it } from 'vitest';
import type { ChatMessageRecord } from '../progress/types';
import { INTENT_WINDOW_MS } from './scrollController';
import { lastShownMessage, scrollInputsOf } from './scrollInputs';
import { atBottom, harness } from './testHarness';

const quiet = {
  messages: [] as ChatMessageRecord[],
  progress: null,
  progressHistory: [],
  pendingAsk: null,
  pendingApproval: null,
  error: null,
  sessionId: 's1',
  isSessionLoading: false,
  isLoading: false,
};
const user = (id: string): ChatMessageRecord => ({ id, role: 'user', content: 'question' });
const answered = (id: string): ChatMessageRecord => ({ id, role: 'assistant', content: 'answer', requestId: `r-${id}`, completionStatus: 'done' });
const placeholder = (id: string): ChatMessageRecord => ({ id, role: 'assistant', content: '', requestId: `r-${id}` });

describe('scroll inputs from the chat state', () => {
  it.each([
    ['nothing', {}, false],
    ['a message', { messages: [user('u1')] }, true],
    ['progress only', { progressHistory: [{ type: 'tool', timestamp: 1 }] }, true],
    ['a pending question', { pendingAsk: { request_id: 'r', tool_call_id: 't', question: 'Q', options: [], kind: 'free_text' } }, true],
    ['a pending approval', { pendingApproval: { request_id: 'r', tool_call_id: 't', tool_name: 'x', question: '', proposal: {} } }, true],
    ['an error', { error: { message: 'failed' } }, true],
    ['a running request', { isLoading: true }, true],
  ])('%s counts as content: %s', (_name, patch, expected) => {
    expect(scrollInputsOf({ ...quiet, ...patch }).hasConversationContent).toBe(expected);
  });

  it.each([
    ['a just sent message', [answered('a0'), user('u1'), placeholder('a1')], 'u1'],
    ['an answer that began', [user('u1'), { ...placeholder('a1'), content: 'Hel' }], 'a1'],
    ['a rate-limited answer left empty', [user('u1'), { ...placeholder('a1'), completionStatus: 'error' }], 'a1'],
    ['an export message', [answered('a0'), { id: 'export-1', role: 'assistant', content: '' }], 'export-1'],
  ] as Array<[string, ChatMessageRecord[], string]>)('the last message after %s', (_name, messages, id) => {
    expect(lastShownMessage(messages)?.id).toBe(id);
  });

  it('sending while detached returns to follow mode', () => {
    const before = [user('u1'), answered('a1')];
    const h = harness(scrollInputsOf({ ...quiet, messages: before }));
    h.grow(1500);
    h.settle();
    h.userScrollTo(100);
    expect(h.controller.mode).toBe('detached');
    h.advance(INTENT_WINDOW_MS + 1);
    // The runtime appends the message and its answer's placeholder together.
    h.page.scrollHeight += 200;
    h.update(scrollInputsOf({ ...quiet, messages: [...before, user('u2'), placeholder('a2')], isLoading: true }));
    h.settle();
    expect(h.controller.mode).toBe('follow');
    expect(atBottom(h.page)).toBe(true);
  });
});
