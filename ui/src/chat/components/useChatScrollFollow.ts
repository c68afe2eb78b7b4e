import { useEffect, useMemo, useReducer, useRef } from 'react';
import { createScrollController, type ScrollController, type ScrollInputs } from '../scroll/scrollController';

function isEditable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.isContentEditable;
}

const SCROLLBAR_SLOTS = new Set(['scroll-area-scrollbar', 'scroll-area-thumb']);

/** Wires the scroll controller to the chat area's viewport, its content and the window's keys. */
export function useChatScrollFollow(inputs: ScrollInputs) {
  const scrollViewportRef = useRef<HTMLDivElement | null>(null);
  const messagesContentRef = useRef<HTMLDivElement | null>(null);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const inputsRef = useRef(inputs);
  const controller: ScrollController = useMemo(
    () =>
      createScrollController(
        {
          viewport: {
            measure() {
              const el = scrollViewportRef.current;
              return el ? { scrollTop: el.scrollTop, scrollHeight: el.scrollHeight, clientHeight: el.clientHeight } : null;
            },
            scrollToBottom(smooth) {
              const el = scrollViewportRef.current;
              if (!el) return;
              if (smooth && typeof el.scrollTo === 'function') el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
              else el.scrollTop = el.scrollHeight;
            },
          },
          frames: { request: (cb) => requestAnimationFrame(cb), cancel: (h) => cancelAnimationFrame(h) },
          now: () => performance.now(),
          onChange: rerender,
        },
        inputsRef.current,
      ),
    [],
  );

  useEffect(() => {
    controller.update(inputs);
    inputsRef.current = inputs;
    // Every field is compared by the controller itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [controller, ...Object.values(inputs)]);

  useEffect(() => {
    const viewport = scrollViewportRef.current;
    const content = messagesContentRef.current;
    const onScroll = () => controller.scrolled();
    const onIntent = () => controller.userIntent();
    const onPointerDown = (event: PointerEvent) => {
      const slot = (event.target as HTMLElement | null)?.closest?.('[data-slot]')?.getAttribute('data-slot');
      if (slot && SCROLLBAR_SLOTS.has(slot)) controller.userIntent();
    };
    const onKey = (event: KeyboardEvent) => controller.keyDown(event.key, isEditable(event.target) || isEditable(document.activeElement));
    viewport?.addEventListener('scroll', onScroll, { passive: true });
    viewport?.addEventListener('wheel', onIntent, { passive: true });
    viewport?.addEventListener('touchmove', onIntent, { passive: true });
    viewport?.addEventListener('pointerdown', onPointerDown);
    window.addEventListener('keydown', onKey);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => controller.resized()) : null;
    if (viewport) observer?.observe(viewport);
    if (content) observer?.observe(content);
    return () => {
      viewport?.removeEventListener('scroll', onScroll);
      viewport?.removeEventListener('wheel', onIntent);
      viewport?.removeEventListener('touchmove', onIntent);
      viewport?.removeEventListener('pointerdown', onPointerDown);
      window.removeEventListener('keydown', onKey);
      observer?.disconnect();
      controller.dispose();
    };
  }, [controller]);

  return {
    scrollViewportRef,
    messagesContentRef,
    showScrollButton: controller.showScrollButton,
    handleScrollButtonClick: () => controller.handleScrollButtonClick(),
  };
}
