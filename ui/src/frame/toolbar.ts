// A toolbar's keys: one Tab stop for the whole bar (the control last used, else
// the first), Left and Right step through its controls and wrap, Home and End go
// to the first and last.
import { useEffect, type RefObject } from 'react';

const CONTROL = 'button:not([disabled]), [role="button"]:not([aria-disabled="true"])';

export function useToolbar(box: RefObject<HTMLElement | null>): void {
  // After every render: the controls may have changed (a "Copied" text, an action that came or went).
  useEffect(() => {
    const bar = box.current;
    if (!bar) return;
    const controls = () => [...bar.querySelectorAll<HTMLElement>(CONTROL)];
    const list = controls();
    const current = list.find((el) => el.tabIndex === 0 && el.dataset.toolbarStop === '1') ?? list[0];
    for (const el of list) {
      el.tabIndex = el === current ? 0 : -1;
      el.dataset.toolbarStop = el === current ? '1' : '';
    }
  });
  useEffect(() => {
    const bar = box.current;
    if (!bar) return;
    const controls = () => [...bar.querySelectorAll<HTMLElement>(CONTROL)];
    const stopAt = (target: HTMLElement) => {
      for (const el of controls()) {
        el.tabIndex = el === target ? 0 : -1;
        el.dataset.toolbarStop = el === target ? '1' : '';
      }
    };
    const onFocus = (event: FocusEvent) => {
      const target = event.target as HTMLElement;
      if (controls().includes(target)) stopAt(target);
    };
    const onKey = (event: KeyboardEvent) => {
      const list = controls();
      const at = list.indexOf(document.activeElement as HTMLElement);
      if (at < 0 || list.length === 0) return;
      let next: number | null = null;
      if (event.key === 'ArrowRight') next = (at + 1) % list.length;
      else if (event.key === 'ArrowLeft') next = (at - 1 + list.length) % list.length;
      else if (event.key === 'Home') next = 0;
      else if (event.key === 'End') next = list.length - 1;
      if (next === null) return;
      event.preventDefault();
      stopAt(list[next]);
      list[next].focus();
    };
    bar.addEventListener('focusin', onFocus);
    bar.addEventListener('keydown', onKey);
    return () => {
      bar.removeEventListener('focusin', onFocus);
      bar.removeEventListener('keydown', onKey);
    };
  }, [box]);
}
