// How an open dialog, popover or menu is left: Escape or a press outside it
// closes it. A modal dialog also takes the focus when it opens, keeps Tab and
// Shift+Tab inside itself, and gives the focus back when it closes; a popover
// or menu gives the focus back to where it was opened from when closing it
// left the focus nowhere. A menu is walked with the arrow keys. Whatever takes
// the focused element off the page, the focus stays on it (`keepFocusOnPage`).
import { useEffect, useRef, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// What the browser would draw: a hidden file field or a folded section takes no focus, and
// stepping onto it would leave Tab where it was.
const drawn = (el: HTMLElement) =>
  typeof el.checkVisibility === 'function' ? el.checkVisibility({ visibilityProperty: true }) : !el.closest('[hidden]');

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[aria-hidden="true"]') && drawn(el));
}

const lostFocus = () => !document.activeElement || document.activeElement === document.body;

// The open layers, newest last: only the newest answers Escape and a press outside
// (a dialog opened from a popover closes alone).
const layers: symbol[] = [];
const traps: { trap: symbol; box: RefObject<HTMLElement | null> }[] = [];

// The elements focused last, newest last: a dialog that a field inside it focused
// before the dialog's own hook ran still finds the control it was opened from.
const focusHistory: HTMLElement[] = [];
let historyKept = false;
function keepFocusHistory(): void {
  if (historyKept || typeof document === 'undefined') return;
  historyKept = true;
  document.addEventListener('focusin', (event) => {
    if (!(event.target instanceof HTMLElement)) return;
    const at = focusHistory.indexOf(event.target);
    if (at >= 0) focusHistory.splice(at, 1);
    focusHistory.push(event.target);
    if (focusHistory.length > 12) focusHistory.shift();
  }, true);
}

/** The newest element focused outside `box` that is still on the page and drawn. */
function focusedBefore(box: HTMLElement | null): HTMLElement | null {
  for (let i = focusHistory.length - 1; i >= 0; i -= 1) {
    const el = focusHistory[i];
    if (el.isConnected && !box?.contains(el) && drawn(el)) return el;
  }
  return null;
}

/** Where the focus goes when what held it was taken off the page: the newest open trap, else the page's marked home. */
function focusFallback(): HTMLElement | null {
  // A trap whose dialog just went may not have left the list yet: the newest one still on the page.
  const top = [...traps].reverse().map((entry) => entry.box.current).find((box) => box?.isConnected);
  if (top) {
    if (top.tabIndex < 0) top.tabIndex = -1;
    return top;
  }
  const home = document.querySelector<HTMLElement>('[data-focus-home]');
  return home && drawn(home) ? home : null;
}

/**
 * Keeps the focus on the page: when the element that held it is taken off the page (a view that
 * changes after an action, a card answered, a dialog closed), the focus goes to the newest open
 * drawer or dialog or, with none open, to the page's `data-focus-home` (the composer), never to
 * the body. Answers the function that ends it.
 */
export function keepFocusOnPage(doc: Document = document): () => void {
  keepFocusHistory();
  const check = () => {
    const active = doc.activeElement;
    if (active && active !== doc.body) return;
    const last = focusHistory[focusHistory.length - 1];
    if (!last || last.isConnected) return;
    focusFallback()?.focus();
  };
  // Checked a task later: a closing dialog's own hook gives the focus back first.
  let queued: ReturnType<typeof setTimeout> | null = null;
  const observer = new MutationObserver(() => {
    queued ??= setTimeout(() => {
      queued = null;
      check();
    }, 0);
  });
  observer.observe(doc.body, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    if (queued !== null) clearTimeout(queued);
  };
}

// Pushes a layer while `open`; Escape answers only on the newest layer, and is
// taken from everything else (capture: it must not also reach the chat behind).
export type DismissKind = 'outside' | 'escape';

function useLayer(box: RefObject<HTMLElement | null> | null, open: boolean, onClose: (how: DismissKind) => void, modal: boolean): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!open) return;
    const layer = Symbol('layer');
    layers.push(layer);
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const onTop = () => layers[layers.length - 1] === layer;
    const onPointer = (event: PointerEvent) => {
      if (onTop() && box?.current && !box.current.contains(event.target as Node)) close.current('outside');
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !onTop()) return;
      if (!modal && (event.target as HTMLElement | null)?.tagName === 'INPUT') return;
      event.stopPropagation();
      close.current('escape');
    };
    if (box) document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey, true);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      if (box) document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey, true);
      // A popover closed with the focus inside it (Escape, a chosen item): back to its opener.
      if (!modal && before?.isConnected && lostFocus()) before.focus();
    };
  }, [box, open, modal]);
}

/**
 * Closes on Escape (taken from everything else) and on a press outside `box`,
 * while `open`. In a popover a text field's own Escape (undoing its edit) comes
 * first; a modal dialog closes from anywhere inside it.
 */
export function useDismiss(box: RefObject<HTMLElement | null>, open: boolean, onClose: (how: DismissKind) => void, modal = false): void {
  useLayer(box, open, onClose, modal);
}

/** Escape alone, from anywhere, for a layer that handles presses outside itself (a drawer's backdrop). */
export function useEscapeLayer(open: boolean, onClose: () => void): void {
  useLayer(null, open, onClose, true);
}

/**
 * The focus of a dialog: taken on open (unless already inside: to what it marks `data-autofocus`,
 * else its first control), given back on close to the control it was opened from; when that is
 * gone, `keepFocusOnPage` finds the next place.
 */
export function useDialogFocus(box: RefObject<HTMLElement | null>, open: boolean): void {
  useEffect(() => {
    if (!open) return;
    keepFocusHistory();
    const dialog = box.current;
    const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const before = active && !dialog?.contains(active) ? active : focusedBefore(dialog);
    if (dialog && !dialog.contains(document.activeElement)) {
      const first = dialog.querySelector<HTMLElement>('[data-autofocus]') ?? focusables(dialog)[0];
      if (first) first.focus();
      else {
        dialog.tabIndex = -1;
        dialog.focus();
      }
    }
    return () => {
      if (before?.isConnected && drawn(before)) before.focus();
    };
  }, [box, open]);
}

export interface ModalDialogOptions {
  /** Fields were changed: a press outside leaves the dialog open, and Escape asks through `onEscapeWithChanges`. */
  changed?: boolean;
  onEscapeWithChanges?: () => void;
}

/**
 * `useDismiss`, and the focus of a modal dialog: taken on open, kept inside on Tab, given back on close.
 * A dialog whose fields were changed never loses them to a stray press outside it.
 */
export function useModalDialog(box: RefObject<HTMLElement | null>, open: boolean, onClose: () => void, options: ModalDialogOptions = {}): void {
  const given = useRef(options);
  given.current = options;
  useDismiss(box, open, (how) => {
    const { changed, onEscapeWithChanges } = given.current;
    if (!changed) onClose();
    else if (how === 'escape') onEscapeWithChanges?.();
  }, true);
  useDialogFocus(box, open);
  useFocusTrap(box, open);
}

/** Tab and Shift+Tab cycle through what `box` holds while `open`; the newest trap alone takes them. */
export function useFocusTrap(box: RefObject<HTMLElement | null>, open: boolean): void {
  useEffect(() => {
    if (!open) return;
    const trap = Symbol('focus trap');
    traps.push({ trap, box });
    const onKey = (event: KeyboardEvent) => {
      const current = box.current;
      if (event.key !== 'Tab' || !current || traps[traps.length - 1]?.trap !== trap) return;
      const list = focusables(current);
      if (list.length === 0) {
        event.preventDefault();
        return;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at < 0 || at === list.length - 1 ? 0 : at + 1;
      event.preventDefault();
      list[next].focus();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      traps.splice(traps.findIndex((entry) => entry.trap === trap), 1);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [box, open]);
}

const MENU_ITEM = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';

/**
 * `useDismiss` for a menu button's menu (`box`, or the `[role="menu"]` inside it): on opening the focus goes to
 * the checked item, else the first; Up and Down step through the items (wrapping), Home and End go to
 * the first and last; Tab leaves the menu closed, from its button onwards.
 */
export function useMenu(box: RefObject<HTMLElement | null>, open: boolean, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useDismiss(box, open, () => close.current());
  useEffect(() => {
    const root = open ? box.current : null;
    const menu = root?.matches('[role="menu"]') ? root : root?.querySelector<HTMLElement>('[role="menu"]');
    if (!menu) return;
    const opener = document.activeElement instanceof HTMLElement && !menu.contains(document.activeElement) ? document.activeElement : null;
    const items = () => [...menu.querySelectorAll<HTMLElement>(MENU_ITEM)].filter((el) => !(el as HTMLButtonElement).disabled && drawn(el));
    const list = items();
    (list.find((el) => el.getAttribute('aria-checked') === 'true') ?? list[0])?.focus();
    const onKey = (event: KeyboardEvent) => {
      const all = items();
      const at = all.indexOf(document.activeElement as HTMLElement);
      let next: number | null = null;
      if (event.key === 'ArrowDown') next = at < 0 || at === all.length - 1 ? 0 : at + 1;
      else if (event.key === 'ArrowUp') next = at <= 0 ? all.length - 1 : at - 1;
      else if (event.key === 'Home') next = 0;
      else if (event.key === 'End') next = all.length - 1;
      else if (event.key === 'Tab') {
        // The browser then moves on from the button, as from any other control.
        opener?.focus();
        close.current();
        return;
      }
      if (next === null || all.length === 0) return;
      event.preventDefault();
      all[next].focus();
    };
    menu.addEventListener('keydown', onKey);
    return () => menu.removeEventListener('keydown', onKey);
  }, [box, open]);
}
