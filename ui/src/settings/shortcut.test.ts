import { describe, expect, it, vi } from 'vitest';
import { handleShortcutPress } from './GlobalShortcutProvider';
import { displayShortcut, recorderAction, type ShortcutKeyPress } from './shortcut';

const press = (key: string, code: string, mods: Partial<ShortcutKeyPress> = {}): ShortcutKeyPress => ({
  key, code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods,
});

describe('the shortcut recorder', () => {
  it.each<[string, ShortcutKeyPress, ReturnType<typeof recorderAction>]>([
    ['Shift+A', press('A', 'KeyA', { shiftKey: true }), { kind: 'save', shortcut: 'Shift+A' }],
    ['A alone', press('a', 'KeyA'), { kind: 'ignore' }],
    ['Cmd alone', press('Meta', 'MetaLeft', { metaKey: true }), { kind: 'ignore' }],
    ['Shift alone', press('Shift', 'ShiftLeft', { shiftKey: true }), { kind: 'ignore' }],
    ['all modifiers in order', press('k', 'KeyK', { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }), { kind: 'save', shortcut: 'Cmd+Ctrl+Alt+Shift+K' }],
    ['the physical key, not the layout character', press('å', 'KeyA', { altKey: true }), { kind: 'save', shortcut: 'Alt+A' }],
    ['a digit under Shift', press('!', 'Digit1', { ctrlKey: true, shiftKey: true }), { kind: 'save', shortcut: 'Ctrl+Shift+1' }],
    ['the space bar', press(' ', 'Space', { ctrlKey: true }), { kind: 'save', shortcut: 'Ctrl+Space' }],
    ['an arrow', press('ArrowUp', 'ArrowUp', { altKey: true }), { kind: 'save', shortcut: 'Alt+Up' }],
    ['another key', press('F5', 'F5', { ctrlKey: true }), { kind: 'save', shortcut: 'Ctrl+F5' }],
    ['Escape', press('Escape', 'Escape', { ctrlKey: true }), { kind: 'stop' }],
    ['Backspace', press('Backspace', 'Backspace'), { kind: 'clear' }],
    ['Delete', press('Delete', 'Delete', { shiftKey: true }), { kind: 'clear' }],
  ])('%s', (_name, given, action) => {
    expect(recorderAction(given)).toEqual(action);
  });

  it.each<[string, boolean, string]>([
    ['Cmd+Ctrl+Alt+Shift+K', true, '⌘ ⌃ ⌥ ⇧ K'],
    ['Cmd+Ctrl+Alt+Shift+K', false, 'Win Ctrl Alt ⇧ K'],
    ['Shift+A', false, '⇧ A'],
  ])('shows %s (mac %s) as %s', (shortcut, mac, shown) => {
    expect(displayShortcut(shortcut, mac)).toBe(shown);
  });
});

describe('the shortcut press', () => {
  it.each<[string, [boolean, boolean, boolean], string]>([
    ['a visible, focused window goes down', [true, true, false], 'plugin:window|minimize'],
    ['a window in the background comes forward', [true, false, false], 'force_unminimize_window'],
    ['a hidden window comes forward', [false, false, false], 'force_unminimize_window'],
    ['a minimised window comes back', [true, true, true], 'force_unminimize_window'],
  ])('%s', async (_name, [visible, focused, minimized], expected) => {
    const calls: string[] = [];
    const answers: Record<string, unknown> = { 'plugin:window|is_visible': visible, 'plugin:window|is_focused': focused, 'plugin:window|is_minimized': minimized };
    const invoke = async (command: string) => (calls.push(command), answers[command] ?? null);
    await handleShortcutPress(invoke as never);
    expect(calls.filter((c) => !(c in answers))).toEqual([expected]);
  });

  it('logs a failing window query and does nothing else', async () => {
    const log = { error: vi.fn() };
    const invoke = async (command: string) => {
      if (command === 'plugin:window|is_focused') throw new Error('no window');
      return true;
    };
    await handleShortcutPress(invoke as never, log);
    expect(log.error).toHaveBeenCalledWith('Error handling global shortcut:', expect.any(Error));
  });
});
