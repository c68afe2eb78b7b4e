// A block of an answer that may be wider than the column (a code block, a
// table's wrapper). While its content overflows it is a named region in the
// Tab order, so the keyboard can reach it and scroll it with the arrow keys;
// a block that fits stays out of the Tab order.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export interface ScrollableBlockProps {
  as: 'pre' | 'div';
  className?: string;
  /** The region's name while it scrolls. */
  label: string;
  children?: ReactNode;
}

const overflows = (el: HTMLElement) => el.scrollWidth > el.clientWidth + 1;

export function ScrollableBlock({ as: Tag, className, label, children }: ScrollableBlockProps) {
  const box = useRef<HTMLElement | null>(null);
  const [scrolls, setScrolls] = useState(false);
  // Measured when the observer reports (after layout, so no extra layout pass while an answer streams):
  // on mounting, and whenever the block (the window, the sidebar) or its content (a growing table or
  // code block) changes size.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setScrolls(overflows(el)));
    observer.observe(el);
    if (el.firstElementChild) observer.observe(el.firstElementChild);
    return () => observer.disconnect();
  }, []);
  const region = scrolls ? { tabIndex: 0, role: 'region', 'aria-label': label } : {};
  return (
    <Tag ref={box as never} className={className} {...region}>
      {children}
    </Tag>
  );
}
