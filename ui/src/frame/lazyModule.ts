// A part of the page whose code is a chunk of its own, fetched when it is first
// wanted (or earlier, on a sign of intent, through `preload`). It is awaited
// rather than suspended on: a suspended view is held back for a while after its
// code arrives. Code that fails to arrive calls `onFailed` (a later want tries again).
import { useEffect, useRef, useState } from 'react';

export interface LazyModule<M> {
  /** The module once it is there, asked for from the first render where `wanted` holds. */
  (wanted: boolean, onFailed?: () => void): M | null;
  /** Starts the fetch; settles once it is done either way (a failure is left to the next want). */
  preload(): Promise<void>;
}

export function lazyModule<M>(load: () => Promise<M>, label: string): LazyModule<M> {
  let loadedModule: M | null = null;
  let pending: Promise<M> | null = null;
  const fetchModule = () => {
    pending ??= load().then(
      (module) => (loadedModule = module),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const useModule = (wanted: boolean, onFailed?: () => void): M | null => {
    const [loaded, setLoaded] = useState(loadedModule);
    const failed = useRef(onFailed);
    failed.current = onFailed;
    useEffect(() => {
      if (!wanted || loaded) return;
      let current = true;
      fetchModule().then(
        (module) => setLoaded(module),
        (error: unknown) => {
          console.error(`Failed to load the ${label}:`, error);
          if (current) failed.current?.();
        },
      );
      return () => {
        current = false;
      };
    }, [wanted, loaded]);
    return loaded ?? loadedModule;
  };
  return Object.assign(useModule, { preload: () => fetchModule().then(() => {}, () => {}) });
}
