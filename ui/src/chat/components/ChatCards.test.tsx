// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { AskEventPayload } from '../../generated/records';
import { ChatCards, type ChatCardsProps } from './ChatCards';
import { buttonByText, click, render } from './testRender';

const ask = (kind: string): AskEventPayload => ({
  request_id: 'r1',
  tool_call_id: 'ask-1',
  question: 'Pick one\\nor more',
  kind,
  options: [{ id: 'a', label: 'Alpha' }, { id: 'b', label: 'Beta' }, { id: 'c', label: 'Gamma' }],
});

function cards(overrides: Partial<ChatCardsProps>) {
  const props: ChatCardsProps = {
    uiLanguage: 'en',
    pendingAsk: null,
    pendingApproval: null,
    error: null,
    submitAskResponse: vi.fn(),
    cancelAsk: vi.fn(),
    stopChat: vi.fn(),
    submitApprovalResponse: vi.fn(),
    ...overrides,
  };
  return { props, view: render(<ChatCards {...props} />) };
}

describe('question card', () => {
  it('sends a single choice at once and shows written line breaks as lines', () => {
    const { props, view } = cards({ pendingAsk: ask('single_select') });
    expect(view.container.querySelector('.card-text')?.textContent).toBe('Pick one\nor more');
    click(buttonByText(view.container, 'Beta'));
    expect(props.submitAskResponse).toHaveBeenCalledWith({ kind: 'selected', value: 'b' });
    view.unmount();
  });

  it('sends several choices in the order they were clicked', () => {
    const { props, view } = cards({ pendingAsk: ask('multi_select') });
    expect(buttonByText(view.container, 'Submit selected (0)').disabled).toBe(true);
    click(buttonByText(view.container, 'Gamma'));
    click(buttonByText(view.container, 'Alpha'));
    click(buttonByText(view.container, 'Submit selected (2)'));
    expect(props.submitAskResponse).toHaveBeenCalledWith({ kind: 'selected_many', value: ['c', 'a'] });
    view.unmount();
  });

  it('cancels the question and stops the request on Escape', () => {
    const { props, view } = cards({ pendingAsk: ask('multi_select') });
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(props.cancelAsk).toHaveBeenCalled();
    expect(props.stopChat).toHaveBeenCalled();
    view.unmount();
  });
});

describe('approval card', () => {
  const approval = (remember: boolean) => ({
    request_id: 'r1',
    tool_call_id: 'exec-1',
    tool_name: 'exec',
    question: 'Run it?',
    proposal: { operation_class: 'network_remote', destination_summary: 'example.org', summary: 'curl example.org' },
    ...(remember ? { remember_option: { key: 'approval.session.local_code_execution', scope: 'session', family: 'local_code_execution' } } : {}),
  });

  it('shows the headline and badges and approves with the remember box as checked by default', () => {
    const { props, view } = cards({ pendingApproval: approval(true) });
    expect(view.container.querySelector('.card-headline')?.textContent).toBe('Run local command');
    expect(view.container.querySelector('.badge')?.textContent).toBe('Local command');
    click(buttonByText(view.container, 'Continue'));
    expect(props.submitApprovalResponse).toHaveBeenCalledWith(true, true);
    view.unmount();
  });

  it('never remembers a rejection', () => {
    const { props, view } = cards({ pendingApproval: approval(true) });
    click(buttonByText(view.container, 'Not now'));
    expect(props.submitApprovalResponse).toHaveBeenCalledWith(false, false);
    view.unmount();
  });
});

describe('error banner', () => {
  it('words a daily rate limit', () => {
    const { view } = cards({ error: { message: 'E_RATE_LIMIT: {"window":"daily","retry_after_secs":60}' } });
    expect(view.container.querySelector('[role=alert]')?.textContent).toBe('Daily limit reached. Try again tomorrow.');
    view.unmount();
  });
});
