// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { createFakeCore, installFakeCore, removeFakeCore, until } from '../../frame/fakeCore';
import { SidebarMemoryDrawer } from './SidebarMemoryDrawer';

const TEMPLATE = '# Ostrel rules\n<!-- your notes -->\n';
const status = (over: Record<string, unknown> = {}) => ({
  enabled: false, initialized: true, setup_state: 'disabled', backend: 'sqlite_session_index_v1', model_name: 'embed',
  entry_count: 0, storage_path: '/m.sqlite', disk_usage_bytes: 1536, last_updated_at: null, last_error: null, ...over,
});

function type(field: HTMLTextAreaElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('the Memories drawer', () => {
  let core: ReturnType<typeof createFakeCore>;
  let content: string;
  let memory: ReturnType<typeof status>;
  let saveAnswer: (args: Record<string, unknown>) => unknown;
  let errors: ReturnType<typeof vi.spyOn>;
  let listing: () => unknown;
  let heldListing: Promise<unknown> | null;
  beforeEach(() => {
    heldListing = null;
    content = TEMPLATE;
    memory = status();
    saveAnswer = ({ content: next }) => {
      content = String(next);
      return { exists: true, path: '/home/OSTREL.md', content, default_template: TEMPLATE, updated_at: '2026-01-02T03:04:05Z' };
    };
    listing = () => ({
      summary: { rules_ready: true, memory_enabled: memory.enabled, setup_state: memory.setup_state, entry_count: memory.entry_count },
      global_rules: { exists: true, path: '/home/OSTREL.md', content, default_template: TEMPLATE, updated_at: null },
      semantic_memory: memory,
    });
    core = installFakeCore({
      sidebar_list_memory_items: () => {
        const held = heldListing;
        heldListing = null;
        return held ?? listing();
      },
      sidebar_save_global_rules: (args) => saveAnswer(args),
      sidebar_set_semantic_memory_enabled: ({ enabled }) => (memory = status({ enabled, setup_state: enabled ? 'ready' : 'disabled' })),
      sidebar_clear_semantic_memory: () => {
        throw new Error('database is locked');
      },
    });
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  const open = (onChanged = vi.fn()) => {
    const view = render(
      <SidebarMemoryDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={onChanged} onAskAgent={() => {}} onSelectSession={() => {}} />,
    );
    const text = () => view.container.textContent ?? '';
    const editor = () => view.container.querySelector('textarea')!;
    return { view, text, editor, onChanged };
  };

  it('refuses a draft with an unclosed comment and follows each edit', async () => {
    const { view, text, editor } = open();
    await until(() => editor().value === TEMPLATE, 'the rules');
    expect(text()).toContain('Linked');
    expect(text()).toContain('Not saved yet');
    expect(text()).toContain('Current content is saved.');

    type(editor(), '# Ostrel rules\n\n<!-- half');
    expect(text()).toContain('An HTML comment is not closed around line 3.');
    expect(editor().getAttribute('aria-invalid')).toBe('true');
    expect(text()).toContain('Fix this comment issue before saving.');
    expect(buttonByText(view.container, 'Save Rules').disabled).toBe(true);

    type(editor(), '# Ostrel rules\n\n<!-- half -->');
    expect(text()).not.toContain('is not closed');
    expect(text()).toContain('Unsaved changes.');
    expect(core.callsOf('sidebar_save_global_rules')).toHaveLength(0);
    view.unmount();
  });

  it('saves the rules, and shows the core refusal of a comment as the comment message until the next edit', async () => {
    const { view, text, editor, onChanged } = open();
    await until(() => editor().value === TEMPLATE, 'the rules');
    type(editor(), '# Mine\n');
    click(buttonByText(view.container, 'Save Rules'));
    await until(() => text().includes('Updated: '), 'the saved time');
    expect(core.callsOf('sidebar_save_global_rules')[0].args).toEqual({ content: '# Mine\n', uiLanguage: 'en' });
    expect(text()).toContain('Current content is saved.');
    expect(onChanged).toHaveBeenCalledTimes(1);

    saveAnswer = () => Promise.reject(new Error("Malformed HTML comment in OSTREL.md near line 4: found '<!--'"));
    type(editor(), '# Mine\nmore\n');
    click(buttonByText(view.container, 'Save Rules'));
    await until(() => text().includes('around line 4.'), 'the refusal');
    expect(view.container.querySelector('.memory-error')?.textContent).toContain('around line 4.');
    expect(errors.mock.calls.at(-1)?.[0]).toBe('Failed to save global rules:');
    expect(editor().value).toBe('# Mine\nmore\n');
    type(editor(), '# Mine\nmore\nstill\n');
    expect(view.container.querySelector('.memory-error')).toBeNull();
    view.unmount();
  });

  it('asks before enabling memory, and keeps unsaved edits over a refresh', async () => {
    const { view, text, editor, onChanged } = open();
    await until(() => editor().value === TEMPLATE, 'the rules');
    const toggle = () => view.container.querySelector<HTMLButtonElement>('.sidebar-toggle')!;
    expect(buttonByText(view.container, 'Rebuild Index').disabled).toBe(true);
    click(toggle());
    expect(text()).toContain('After you confirm, Ostrel will finish setup on this device');
    click(buttonByText(view.container, 'Not now'));
    expect(text()).not.toContain('After you confirm');
    expect(core.callsOf('sidebar_set_semantic_memory_enabled')).toHaveLength(0);

    click(toggle());
    click(buttonByText(view.container, 'Enable Memory'));
    await until(() => toggle().getAttribute('aria-pressed') === 'true', 'memory on');
    expect(core.callsOf('sidebar_set_semantic_memory_enabled')[0].args).toEqual({ enabled: true });
    expect(text()).toContain('Rules ready · Memory ready');
    expect(text()).not.toContain('After you confirm');
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(buttonByText(view.container, 'Rebuild Index').disabled).toBe(false);
    expect(buttonByText(view.container, 'Clear Indexed Memory').disabled).toBe(true);

    type(editor(), '# Unsaved edit\n');
    content = '# Changed elsewhere\n';
    click(buttonByText(view.container, 'Refresh'));
    await until(() => core.callsOf('sidebar_list_memory_items').length === 2 && !buttonByText(view.container, 'Refresh').disabled, 'the reload');
    expect(editor().value).toBe('# Unsaved edit\n');

    // Switched off at once, without a confirmation.
    click(toggle());
    await until(() => toggle().getAttribute('aria-pressed') === 'false', 'memory off');
    expect(core.callsOf('sidebar_set_semantic_memory_enabled')[1].args).toEqual({ enabled: false });
    view.unmount();
  });

  it('drops a load reply that an action overtook, and loads again', async () => {
    const { view, text, editor } = open();
    await until(() => editor().value === TEMPLATE, 'the rules');
    const toggle = () => view.container.querySelector<HTMLButtonElement>('.sidebar-toggle')!;
    let release!: (reply: unknown) => void;
    heldListing = new Promise((resolve) => (release = resolve));
    const before = listing();
    click(buttonByText(view.container, 'Refresh'));
    type(editor(), '# Mine\n');
    click(buttonByText(view.container, 'Save Rules'));
    await until(() => core.callsOf('sidebar_save_global_rules').length === 1 && text().includes('Current content is saved.'), 'the save');
    click(toggle());
    click(buttonByText(view.container, 'Enable Memory'));
    await until(() => toggle().getAttribute('aria-pressed') === 'true', 'memory on');

    await act(async () => release(before));
    await until(() => core.callsOf('sidebar_list_memory_items').length === 3 && !buttonByText(view.container, 'Refresh').disabled, 'the new load');
    expect(editor().value).toBe('# Mine\n');
    expect(text()).toContain('Current content is saved.');
    expect(toggle().getAttribute('aria-pressed')).toBe('true');
    view.unmount();
  });

  // An index write that failed behind the open drawer: the core's word loads it again, unsaved edits kept.
  it('loads again when the core says the memory state changed', async () => {
    memory = status({ enabled: true, setup_state: 'ready', entry_count: 2 });
    const { view, text, editor } = open();
    await until(() => text().includes('Long-term memory is carrying context forward.'), 'the memory state');
    type(editor(), '# Mine, not saved\n');
    memory = status({ enabled: true, setup_state: 'ready', entry_count: 2, last_error: 'Embedding API error network_error: Empty reply from server' });
    await until(() => core.callsOf('sidebar_list_memory_items').length === 1, 'the first load');
    core.emit('memory:status-changed', {});
    await until(() => text().includes('Long-term memory is on, but its last update or recall did not go through.'), 'the paused state');
    expect(view.container.querySelector('.memory-issue')?.textContent).toBe('Issue: The embedding service could not be reached');
    expect(editor().value).toBe('# Mine, not saved\n');
    view.unmount();
  });

  it('keeps what it showed when an action fails', async () => {
    memory = status({ enabled: true, setup_state: 'failed', entry_count: 2, last_updated_at: '2026-01-02T03:04:05Z', last_error: 'connection refused' });
    const { view, text, onChanged } = open();
    await until(() => text().includes('2 items'), 'the memory state');
    expect(text()).toContain('1.5 KB');
    expect(text()).toContain('Long-term memory needs attention.');
    expect(view.container.querySelector('.memory-issue')?.textContent).toMatch(/^Issue: (?!connection refused)./);
    click(buttonByText(view.container, 'Clear Indexed Memory'));
    await until(() => text().includes('Failed to clear long-term memory.'), 'the failure');
    expect(errors.mock.calls.at(-1)?.[0]).toBe('Failed to clear long-term memory:');
    expect(text()).toContain('2 items');
    expect(onChanged).not.toHaveBeenCalled();
    view.unmount();
  });
});
