// Keeps the custom property --app-viewport-height on the document root at the
// window's inner height, which some webviews report late or change without a
// resize (a restored window, a returning tab, an on-screen keyboard).

export const VIEWPORT_HEIGHT_PROPERTY = "--app-viewport-height";

/** The height in pixels, or null when neither reading is a positive number. */
export function viewportHeightValue(innerHeight: number, visualHeight: number | undefined): string | null {
  const positive = (value: number | undefined) => typeof value === "number" && Number.isFinite(value) && value > 0;
  const height = positive(innerHeight) ? innerHeight : positive(visualHeight) ? visualHeight! : null;
  return height === null ? null : `${Math.round(height)}px`;
}

interface Listenable {
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** The parts of the page the tracker reads and writes (a double in tests). */
export interface ViewportPage {
  window: Listenable & {
    innerHeight: number;
    visualViewport?: (Listenable & { height: number }) | null;
    requestAnimationFrame(run: () => void): number;
    cancelAnimationFrame(handle: number): void;
  };
  document: Listenable & { visibilityState: string };
  root: { style: { setProperty(name: string, value: string): void } };
}

/** Sets the height now, on the next two frames and on every event that can change it; answers the stop. */
export function trackViewportHeight({ window: win, document: doc, root }: ViewportPage): () => void {
  const apply = () => {
    const value = viewportHeightValue(win.innerHeight, win.visualViewport?.height);
    // A zero reading keeps the start value, so the frame still fills the window.
    if (value) root.style.setProperty(VIEWPORT_HEIGHT_PROPERTY, value);
  };
  const onVisibility = () => {
    if (doc.visibilityState === "visible") apply();
  };
  const visual = win.visualViewport ?? null;
  apply();
  let frame = win.requestAnimationFrame(() => {
    apply();
    frame = win.requestAnimationFrame(() => {
      frame = 0;
      apply();
    });
  });
  win.addEventListener("resize", apply);
  win.addEventListener("focus", apply);
  doc.addEventListener("visibilitychange", onVisibility);
  visual?.addEventListener("resize", apply);
  return () => {
    if (frame) win.cancelAnimationFrame(frame);
    win.removeEventListener("resize", apply);
    win.removeEventListener("focus", apply);
    doc.removeEventListener("visibilitychange", onVisibility);
    visual?.removeEventListener("resize", apply);
  };
}
