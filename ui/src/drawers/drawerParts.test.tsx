// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import { ConfirmDialog } from './ConfirmDialog';
import { SidebarDrawerShell } from './SidebarDrawerShell';
import type { DrawerKind } from './drawerKinds';
import { DRAWER_CLOSE_MS, useDrawerPresence, type DrawerPresence } from './drawerPresence';

function PresenceProbe({ active, seen }: { active: DrawerKind | null; seen: DrawerPresence[] }) {
  seen.push(useDrawerPresence(active));
  return null;
}

describe('drawer presence', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps a closed drawer drawn for its closing animation, and lets another drawer replace it at once', () => {
    const seen: DrawerPresence[] = [];
    const view = render(<PresenceProbe active="memory" seen={seen} />);
    expect(seen.at(-1)).toEqual({ kind: 'memory', visible: true });
    view.rerender(<PresenceProbe active={null} seen={seen} />);
    expect(seen.at(-1)).toEqual({ kind: 'memory', visible: false });
    act(() => vi.advanceTimersByTime(DRAWER_CLOSE_MS - 1));
    expect(seen.at(-1)).toEqual({ kind: 'memory', visible: false });
    view.rerender(<PresenceProbe active="skills" seen={seen} />);
    expect(seen.at(-1)).toEqual({ kind: 'skills', visible: true });
    act(() => vi.advanceTimersByTime(DRAWER_CLOSE_MS));
    expect(seen.at(-1)).toEqual({ kind: 'skills', visible: true });
    view.rerender(<PresenceProbe active={null} seen={seen} />);
    act(() => vi.advanceTimersByTime(DRAWER_CLOSE_MS));
    expect(seen.at(-1)).toEqual({ kind: null, visible: false });
    view.unmount();
  });
});

const escape = (target: Element) =>
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));

function DrawerWithDialog(props: { visible: boolean; confirming: boolean; loading?: boolean; onClose: () => void; onCancel: () => void }) {
  return (
    <SidebarDrawerShell uiLanguage="en" visible={props.visible} title="Skills" onClose={props.onClose}>
      <input aria-label="Search" />
      <ConfirmDialog uiLanguage="en" open={props.confirming} title="Delete skill" message="This cannot be undone." error="Disk full"
        loading={props.loading} onCancel={props.onCancel} onConfirm={() => {}} confirmText="Delete" />
    </SidebarDrawerShell>
  );
}

describe('drawer and confirmation dialog', () => {
  it('answer Escape one layer at a time, and the chat behind never sees it', () => {
    const chatEscape = vi.fn();
    window.addEventListener('keydown', chatEscape);
    const onClose = vi.fn();
    const onCancel = vi.fn();
    const show = (confirming: boolean, loading = false) => (
      <DrawerWithDialog visible confirming={confirming} loading={loading} onClose={onClose} onCancel={onCancel} />
    );
    const view = render(show(false));
    const search = view.container.querySelector('input')!;
    escape(search);
    expect([onClose.mock.calls.length, chatEscape.mock.calls.length]).toEqual([1, 0]);

    view.rerender(show(true));
    escape(view.container.querySelector('.confirm-dialog')!);
    expect([onCancel.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1]);

    view.rerender(show(true, true));
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Disk full');
    expect([...view.container.querySelectorAll('.confirm-dialog button')].every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    escape(document.body);
    act(() => void view.container.querySelector('.confirm-dialog-layer')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect([onCancel.mock.calls.length, onClose.mock.calls.length, chatEscape.mock.calls.length]).toEqual([1, 1, 0]);

    view.rerender(show(true));
    click(buttonByText(view.container, 'Cancel'));
    expect(onCancel).toHaveBeenCalledTimes(2);
    window.removeEventListener('keydown', chatEscape);
    view.unmount();
  });

  it('take the focus while shown and give it back when they close', () => {
    const opener = document.createElement('button');
    document.body.appendChild(opener);
    opener.focus();
    const show = (visible: boolean, confirming: boolean) => (
      <DrawerWithDialog visible={visible} confirming={confirming} onClose={() => {}} onCancel={() => {}} />
    );
    const view = render(show(true, false));
    const panel = view.container.querySelector('.drawer-panel')!;
    expect(panel.contains(document.activeElement)).toBe(true);
    const search = view.container.querySelector('input')!;
    search.focus();
    view.rerender(show(true, true));
    expect(view.container.querySelector('.confirm-dialog')!.contains(document.activeElement)).toBe(true);
    view.rerender(show(true, false));
    expect(document.activeElement).toBe(search);
    view.rerender(show(false, false));
    expect(document.activeElement).toBe(opener);
    view.unmount();
    opener.remove();
  });
});
