// Work that must not delay the page's first paint runs once the browser has
// reported it; where paint timing is not reported, after a short wait.
const FALLBACK_MS = 500;

interface PaintTiming {
  getEntriesByType(type: string): readonly unknown[];
}

interface PaintObserver {
  observe(options: { type: string; buffered?: boolean }): void;
  disconnect(): void;
}

export interface PaintEnvironment {
  performance?: PaintTiming;
  PerformanceObserver?: { new (callback: () => void): PaintObserver; supportedEntryTypes?: readonly string[] };
  setTimeout: (run: () => void, ms: number) => unknown;
}

export function afterFirstPaint(run: () => void, env: PaintEnvironment = globalThis as unknown as PaintEnvironment): void {
  const Observer = env.PerformanceObserver;
  if (!env.performance || !Observer || !Observer.supportedEntryTypes?.includes("paint")) {
    env.setTimeout(run, FALLBACK_MS);
    return;
  }
  if (env.performance.getEntriesByType("paint").length > 0) {
    env.setTimeout(run, 0);
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    observer.disconnect();
    env.setTimeout(run, 0);
  };
  const observer = new Observer(once);
  observer.observe({ type: "paint" });
}
