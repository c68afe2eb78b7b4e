// @vitest-environment jsdom
import { act, useEffect, useRef, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { buttonByText, click, render } from '../chat/components/testRender';
import { keepFocusOnPage, useFocusTrap, useMenu, useModalDialog } from './dismiss';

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

  // A dialog whose field takes the focus before the dialog's own hook runs; its views change on a click.
  function Dialogs() {
    const [open, setOpen] = useState(false);
    const [step, setStep] = useState(1);
    const [card, setCard] = useState(true);
    const box = useRef<HTMLDivElement | null>(null);
    const field = useRef<HTMLTextAreaElement | null>(null);
    useEffect(() => {
      if (open) field.current?.focus();
    }, [open]);
    useModalDialog(box, open, () => setOpen(false));
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>Feedback</button>
        <textarea data-focus-home aria-label="Message" />
        {card && <button type="button" onClick={() => setCard(false)}>Continue</button>}
        {open && (
          <div ref={box} role="dialog" aria-modal="true">
            <textarea ref={field} aria-label="Text" />
            {step === 1 ? <button type="button" onClick={() => setStep(2)}>Next</button> : <p>Done</p>}
            <button type="button" onClick={() => setOpen(false)}>Close</button>
          </div>
        )}
      </>
    );
  }

  const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 5)));

  it('gives the focus back to the opener of a dialog that a field focused first, and keeps it on the page when its holder goes', async () => {
    const stop = keepFocusOnPage();
    const shown = render(<Dialogs />);
    unmount = () => {
      shown.unmount();
      stop();
    };
    const opener = buttonByText(shown.container, 'Feedback');
    act(() => opener.focus());
    click(opener);
    expect((document.activeElement as HTMLElement).getAttribute('aria-label')).toBe('Text');
    // The focused button is taken off the page: the focus goes to the dialog, not the body.
    act(() => buttonByText(shown.container, 'Next').focus());
    click(document.activeElement);
    await settle();
    expect(document.activeElement?.getAttribute('role')).toBe('dialog');
    key(document.activeElement!, 'Escape');
    expect(document.activeElement).toBe(opener);
    // With no dialog open, a removed holder (a card answered) gives the focus to the page's home.
    act(() => buttonByText(shown.container, 'Continue').focus());
    click(document.activeElement);
    await settle();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Message');
  });
});
