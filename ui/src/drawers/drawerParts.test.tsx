// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import { ConfirmDialog } from './ConfirmDialog';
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

describe('confirmation dialog', () => {
  it('cannot be dismissed while loading', () => {
    const onCancel = vi.fn();
    const dialog = (loading: boolean) => (
      <ConfirmDialog uiLanguage="en" open title="Delete skill" message="This cannot be undone." error="Disk full" loading={loading}
        onCancel={onCancel} onConfirm={() => {}} confirmText="Delete" />
    );
    const view = render(dialog(true));
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Disk full');
    expect([...view.container.querySelectorAll('button')].every((button) => button.disabled)).toBe(true);
    expect(view.container.querySelector('.drawer-spinner')).not.toBeNull();
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      view.container.querySelector('.confirm-dialog-layer')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(onCancel).not.toHaveBeenCalled();
    view.rerender(dialog(false));
    click(buttonByText(view.container, 'Cancel'));
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});
