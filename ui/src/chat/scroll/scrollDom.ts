import { prefersReducedMotion } from '../../frame/motion';
import type { ScrollController, ScrollViewport } from './scrollController';

// The scroll controller's contact with the page: the viewport it measures and moves, and
// the events that tell it about the user and about size changes.

const SCROLLBAR_SLOTS = new Set(['scroll-area-scrollbar', 'scroll-area-thumb']);

export interface ScrollElements {
  area: HTMLElement | null;
  viewport: HTMLElement | null;
  content: HTMLElement | null;
}

export function domViewport(current: () => HTMLElement | null): ScrollViewport {
  return {
    measure() {
      const el = current();
      return el ? { scrollTop: el.scrollTop, scrollHeight: el.scrollHeight, clientHeight: el.clientHeight } : null;
    },
    scrollToBottom(smooth) {
      const el = current();
      if (!el) return;
      if (smooth && !prefersReducedMotion() && typeof el.scrollTo === 'function') el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
      else el.scrollTop = el.scrollHeight;
    },
  };
}

export function isEditable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable;
}

// A press on a scroll bar part, or on the viewport's own (native) scroll bar, which lies
// outside its client box.
export function isScrollbarPress(event: MouseEvent, viewport: HTMLElement | null): boolean {
  const target = event.target as Element | null;
  const slot = target?.closest?.('[data-slot]')?.getAttribute('data-slot');
  if (slot && SCROLLBAR_SLOTS.has(slot)) return true;
  if (!viewport || target !== viewport) return false;
  const box = viewport.getBoundingClientRect();
  const x = event.clientX - box.left - viewport.clientLeft;
  const y = event.clientY - box.top - viewport.clientTop;
  return x >= viewport.clientWidth || y >= viewport.clientHeight;
}

// Listens on the given elements; answers the function that stops listening.
export function listenToScrollElements(controller: ScrollController, elements: ScrollElements): () => void {
  const { area, viewport, content } = elements;
  const onScroll = () => controller.scrolled();
  const onIntent = () => controller.userIntent();
  const onPointerDown = (event: PointerEvent) => {
    if (isScrollbarPress(event, viewport)) controller.userIntent();
  };
  const pressTarget = area ?? viewport;
  viewport?.addEventListener('scroll', onScroll, { passive: true });
  viewport?.addEventListener('wheel', onIntent, { passive: true });
  viewport?.addEventListener('touchmove', onIntent, { passive: true });
  pressTarget?.addEventListener('pointerdown', onPointerDown);
  const observer =
    typeof ResizeObserver === 'function' && (viewport || content) ? new ResizeObserver(() => controller.resized()) : null;
  if (viewport) observer?.observe(viewport);
  if (content) observer?.observe(content);
  return () => {
    viewport?.removeEventListener('scroll', onScroll);
    viewport?.removeEventListener('wheel', onIntent);
    viewport?.removeEventListener('touchmove', onIntent);
    pressTarget?.removeEventListener('pointerdown', onPointerDown);
    observer?.disconnect();
  };
}

export function listenToKeys(controller: ScrollController, win: Window): () => void {
  const onKey = (event: KeyboardEvent) =>
    controller.keyDown(event.key, isEditable(event.target) || isEditable(win.document.activeElement));
  win.addEventListener('keydown', onKey);
  return () => win.removeEventListener('keydown', onKey);
}
