// Shortcut texts: what a key press records ("Cmd+Shift+K": the modifiers in
// the order Cmd, Ctrl, Alt, Shift, then one key named by its physical code)
// and how a stored text is displayed.
export interface ShortcutKeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type RecorderAction = { kind: 'stop' } | { kind: 'clear' } | { kind: 'save'; shortcut: string } | { kind: 'ignore' };

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift', 'OS']);
const NAMED_CODES: Record<string, string> = {
  Space: 'Space', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  Escape: 'Escape', Enter: 'Enter', Tab: 'Tab', Backspace: 'Backspace',
};

function keyName(press: ShortcutKeyPress): string | null {
  const letter = /^Key([A-Z])$/u.exec(press.code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/u.exec(press.code);
  if (digit) return digit[1];
  if (NAMED_CODES[press.code]) return NAMED_CODES[press.code];
  const character = press.key.trim();
  return character ? character.toUpperCase() : null;
}

/** The shortcut a press records: none for a modifier alone or a key without a modifier. */
export function shortcutOf(press: ShortcutKeyPress): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const modifiers = [press.metaKey && 'Cmd', press.ctrlKey && 'Ctrl', press.altKey && 'Alt', press.shiftKey && 'Shift'].filter(
    (name): name is string => Boolean(name),
  );
  const key = keyName(press);
  if (modifiers.length === 0 || !key) return null;
  return [...modifiers, key].join('+');
}

/** What a press does while the recorder listens. */
export function recorderAction(press: ShortcutKeyPress): RecorderAction {
  if (press.key === 'Escape') return { kind: 'stop' };
  if (press.key === 'Backspace' || press.key === 'Delete') return { kind: 'clear' };
  const shortcut = shortcutOf(press);
  return shortcut ? { kind: 'save', shortcut } : { kind: 'ignore' };
}

const MAC_NAMES: Record<string, string> = { Cmd: '⌘', Ctrl: '⌃', Alt: '⌥', Shift: '⇧' };
const OTHER_NAMES: Record<string, string> = { Cmd: 'Win', Ctrl: 'Ctrl', Alt: 'Alt', Shift: '⇧' };

export function displayShortcut(shortcut: string, isMac: boolean): string {
  const names = isMac ? MAC_NAMES : OTHER_NAMES;
  return shortcut.split('+').map((part) => names[part] ?? part).join(' ');
}
