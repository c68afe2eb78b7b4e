import { useEffect, useRef, useState } from 'react';

/**
 * While `throttled`, the value as it stood at the last animation frame: a stream's pieces arrive
 * faster than frames are drawn, and each drawing of a long answer is work the keys would wait for.
 */
export function useFrameValue<T>(value: T, throttled: boolean): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  latest.current = value;
  const frame = useRef<number | null>(null);
  useEffect(() => {
    if (!throttled) {
      // Kept current, so that a stream starting later does not show an old value for a frame.
      setShown(() => value);
      return;
    }
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      setShown(() => latest.current);
    });
  }, [value, throttled]);
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);
  return throttled ? shown : value;
}
