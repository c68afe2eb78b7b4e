import { useEffect, useRef, useState, type RefObject } from 'react';
import { useDismiss } from '../../frame/dismiss';

export interface ContextSnippetInput {
  text: string;
  sourceMessageId?: string;
  sourceRole?: 'user' | 'assistant' | 'system';
}

interface MenuPosition {
  top: number;
  left: number;
}

interface MenuState extends MenuPosition {
  // Live: after a scroll or resize it gives the selection's new place.
  range: Range;
  snippet: ContextSnippetInput;
}

const SELECTION_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Shift', 'End', 'Home']);
const ROLES = new Set(['user', 'assistant', 'system']);

function selectionRect(range: Range): DOMRect | null {
  const rects = typeof range.getClientRects === 'function' ? [...range.getClientRects()].filter((r) => r.width > 0 || r.height > 0) : [];
  return rects[rects.length - 1] ?? (typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect() : null);
}

/** 8 pixels above the middle of the selection's last line. */
function menuPosition(range: Range): MenuPosition {
  const rect = selectionRect(range);
  return { top: (rect?.top ?? 0) - 8, left: rect ? rect.left + rect.width / 2 : 0 };
}

/** Reads a text selection inside the list and offers to quote it into the composer. */
export function useSelectionMenu(
  listRef: RefObject<HTMLElement | null>,
  disabled: boolean,
  onAdd: ((snippet: ContextSnippetInput) => void) | undefined,
) {
  const [menu, setMenu] = useState<MenuState | null>(null);

  useEffect(() => {
    const check = () =>
      setTimeout(() => {
        const selection = window.getSelection();
        const list = listRef.current;
        if (disabled || !onAdd || !selection || selection.isCollapsed || selection.rangeCount === 0 || !list) return setMenu(null);
        const text = selection.toString().trim();
        const range = selection.getRangeAt(0);
        if (!text || !list.contains(range.commonAncestorContainer)) return setMenu(null);
        const anchor = range.commonAncestorContainer;
        const element = (anchor.nodeType === 1 ? anchor : anchor.parentElement) as HTMLElement | null;
        const owner = element?.closest('[data-chat-message-id]');
        const role = owner?.getAttribute('data-chat-message-role') ?? '';
        setMenu({
          ...menuPosition(range),
          range,
          snippet: {
            text,
            sourceMessageId: owner?.getAttribute('data-chat-message-id') ?? undefined,
            sourceRole: ROLES.has(role) ? (role as ContextSnippetInput['sourceRole']) : undefined,
          },
        });
      }, 0);
    const onKeyUp = (event: KeyboardEvent) => SELECTION_KEYS.has(event.key) && check();
    document.addEventListener('mouseup', check);
    document.addEventListener('keyup', onKeyUp);
    return () => {
      document.removeEventListener('mouseup', check);
      document.removeEventListener('keyup', onKeyUp);
    };
  }, [listRef, disabled, onAdd]);

  // Scrolling anywhere (captured, as scroll events do not bubble) or resizing
  // the window moves the menu with the selection, once per frame at most.
  const openRange = menu?.range ?? null;
  useEffect(() => {
    if (!openRange) return;
    let frame = 0;
    const reposition = () => {
      frame = 0;
      const next = menuPosition(openRange);
      setMenu((current) =>
        current?.range === openRange && (current.top !== next.top || current.left !== next.left) ? { ...current, ...next } : current,
      );
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(reposition);
    };
    document.addEventListener('scroll', schedule, { capture: true, passive: true });
    window.addEventListener('resize', schedule);
    return () => {
      document.removeEventListener('scroll', schedule, { capture: true });
      window.removeEventListener('resize', schedule);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [openRange]);

  const box = useRef<HTMLDivElement | null>(null);
  useDismiss(box, openRange !== null, () => setMenu(null));

  return {
    node: (label: string) =>
      menu && (
        <div ref={box} className="selection-menu" style={{ position: 'fixed', top: menu.top, left: menu.left, transform: 'translate(-50%, -100%)' }} onMouseDown={(e) => e.preventDefault()}>
          <button
            type="button"
            onClick={() => {
              onAdd?.(menu.snippet);
              window.getSelection()?.removeAllRanges();
              setMenu(null);
            }}
          >
            {label}
          </button>
        </div>
      ),
  };
}
