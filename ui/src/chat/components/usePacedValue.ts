import { startTransition, useDeferredValue, useEffect, useLayoutEffect, useRef, useState } from 'react';

// A drawing is followed by a pause of this many times its cost, so that the page keeps most of its
// time for the keys, the scroll and the browser's own layout and paint; the pause is never longer
// than the cap, so a very long answer still moves several times a second.
const PAUSE_PER_DRAW = 3;
const MAX_PAUSE_MS = 200;
const performanceNow = () => performance.now();

/**
 * While `paced`, the value as it stood when it was last drawn: a stream's pieces arrive faster than
 * frames are drawn, and each drawing of a long answer is work the keys would wait for. A cheap
 * drawing comes back on the next animation frame; a costly one (a long answer) waits a while first.
 * `now` is the clock the drawings are timed by.
 */
export function usePacedValue<T>(value: T, paced: boolean, now: () => number = performanceNow): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  latest.current = value;
  const timer = useRef<number | null>(null);
  const frame = useRef<number | null>(null);
  const drawStarted = useRef<number | null>(null);
  const drawCost = useRef(0);
  useLayoutEffect(() => {
    if (drawStarted.current === null) return;
    drawCost.current = now() - drawStarted.current;
    drawStarted.current = null;
  });
  useEffect(() => {
    if (!paced) {
      // Kept current, so that a stream starting later does not show an old value for a frame.
      drawCost.current = 0;
      setShown(() => value);
      return;
    }
    if (timer.current !== null || frame.current !== null) return;
    // A transition: the drawing gives way to a key typed meanwhile instead of holding it up,
    // and a key's own update never takes the drawing along.
    const draw = () => {
      frame.current = null;
      drawStarted.current = now();
      startTransition(() => setShown(() => latest.current));
    };
    const pause = Math.min(MAX_PAUSE_MS, drawCost.current * PAUSE_PER_DRAW);
    if (pause < 1) {
      frame.current = requestAnimationFrame(draw);
      return;
    }
    timer.current = window.setTimeout(() => {
      timer.current = null;
      frame.current = requestAnimationFrame(draw);
    }, pause);
  }, [value, paced, now]);
  useEffect(() => () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);
  return paced ? shown : value;
}

/**
 * `turn` as it is, except in the render that ends a turn of the same session: that render keeps
 * the running turn as it was last drawn and the ended one comes in a render of its own, a task
 * later. Ending redraws the whole answer (its final text, its sources, its tools grouped); in a
 * render of its own that work gives way to a key typed meanwhile instead of holding it up.
 */
export function useTurnEndLater<T extends { sessionId: string | null; isLoading: boolean }>(turn: T): T {
  const later = useDeferredValue(turn);
  return later.isLoading && !turn.isLoading && later.sessionId === turn.sessionId ? later : turn;
}
