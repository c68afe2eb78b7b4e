// Which drawer is drawn: the active one, visible; a closed one stays drawn,
// not visible, for its closing animation, unless another drawer opens.
import { useEffect, useRef, useState } from 'react';
import { pageClock, type Clock } from './clock';
import type { DrawerKind } from './drawerKinds';

export const DRAWER_CLOSE_MS = 220;

export interface DrawerPresence {
  kind: DrawerKind | null;
  visible: boolean;
}

export function useDrawerPresence(active: DrawerKind | null, clock: Clock = pageClock): DrawerPresence {
  const [presence, setPresence] = useState<DrawerPresence>({ kind: active, visible: active !== null });
  const timer = useRef<unknown>(null);
  useEffect(() => {
    if (timer.current !== null) {
      clock.clearTimeout(timer.current);
      timer.current = null;
    }
    if (active !== null) {
      setPresence({ kind: active, visible: true });
      return;
    }
    setPresence((current) => (current.kind === null ? current : { kind: current.kind, visible: false }));
    timer.current = clock.setTimeout(() => {
      timer.current = null;
      setPresence({ kind: null, visible: false });
    }, DRAWER_CLOSE_MS);
  }, [active, clock]);
  useEffect(() => () => {
    if (timer.current !== null) clock.clearTimeout(timer.current);
  }, [clock]);
  return presence;
}
