// Whether the window is maximised, as the title bar shows it. The window
// manager applies a toggle after the toggle call has answered, so the state is
// also read again whenever the page's window is resized (at most once per
// animation frame); only the answer of the latest read is shown.

export interface ResizingWindow {
  addEventListener(type: "resize", listener: () => void): void;
  removeEventListener(type: "resize", listener: () => void): void;
  requestAnimationFrame(run: () => void): number;
  cancelAnimationFrame(handle: number): void;
}

export interface MaximizedState {
  refresh(): void;
  stop(): void;
}

export function followMaximizedState(win: ResizingWindow, ask: () => Promise<boolean>, show: (maximized: boolean) => void): MaximizedState {
  let latest = 0;
  let frame = 0;
  let stopped = false;
  const refresh = () => {
    if (stopped) return;
    const read = ++latest;
    // A failed read keeps what is shown.
    ask().then((maximized) => {
      if (!stopped && read === latest) show(maximized === true);
    }, () => {});
  };
  const onResize = () => {
    if (frame) return;
    frame = win.requestAnimationFrame(() => {
      frame = 0;
      refresh();
    });
  };
  win.addEventListener("resize", onResize);
  refresh();
  return {
    refresh,
    stop() {
      stopped = true;
      if (frame) win.cancelAnimationFrame(frame);
      win.removeEventListener("resize", onResize);
    },
  };
}
