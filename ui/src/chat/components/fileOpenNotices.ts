// Why the last file the page was asked to open did not open: shown on the page
// until it is closed or a file opens.
export interface NoticeFeed {
  show(text: string): void;
  current(): string;
  subscribe(listener: () => void): () => void;
}

export function createNoticeFeed(): NoticeFeed {
  let text = '';
  const listeners = new Set<() => void>();
  return {
    show(next) {
      if (next === text) return;
      text = next;
      for (const listener of [...listeners]) listener();
    },
    current: () => text,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export const fileOpenNotices = createNoticeFeed();
