// @vitest-environment jsdom
import { act, useRef, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import { useFocusTrap, useMenu } from './dismiss';

const key = (target: Element, name: string, shiftKey = false) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true, cancelable: true }));
  });
const focused = () => (document.activeElement as HTMLElement | null)?.textContent?.trim() ?? '';

function Menu() {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement | null>(null);
  useMenu(root, open, () => setOpen(false));
  return (
    <span ref={root}>
      <button type="button" onClick={() => setOpen((o) => !o)}>Mode</button>
      {open && (
        <div role="menu">
          {['One', 'Two', 'Three'].map((name) => (
            <button key={name} type="button" role="menuitemradio" aria-checked={name === 'Two'} disabled={false} onClick={() => setOpen(false)}>{name}</button>
          ))}
        </div>
      )}
    </span>
  );
}

function Trap() {
  const box = useRef<HTMLDivElement | null>(null);
  useFocusTrap(box, true);
  return (
    <div ref={box}>
      <button type="button">First</button>
      <button type="button">Last</button>
      <div hidden><input type="file" /></div>
    </div>
  );
}

describe('menus and focus traps by keyboard', () => {
  let unmount = () => {};
  afterEach(() => unmount());

  it('opens on the checked item, walks with the arrow keys, Home and End, and gives the focus back', () => {
    const shown = render(<Menu />);
    unmount = shown.unmount;
    const button = buttonByText(shown.container, 'Mode');
    act(() => button.focus());
    click(button);
    expect(focused()).toBe('Two');
    const steps: Array<[string, string]> = [['ArrowDown', 'Three'], ['ArrowDown', 'One'], ['ArrowUp', 'Three'], ['Home', 'One'], ['End', 'Three']];
    for (const [name, expected] of steps) {
      key(document.activeElement!, name);
      expect(focused(), name).toBe(expected);
    }
    // Choosing an item closes the menu; the focus returns to its button.
    click(document.activeElement);
    expect(shown.container.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button);
    click(button);
    key(document.activeElement!, 'Escape');
    expect(shown.container.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('cycles Tab over what is drawn, skipping a hidden field', () => {
    const shown = render(<Trap />);
    unmount = shown.unmount;
    act(() => buttonByText(shown.container, 'Last').focus());
    key(document.activeElement!, 'Tab');
    expect(focused()).toBe('First');
    key(document.activeElement!, 'Tab', true);
    expect(focused()).toBe('Last');
  });
});
