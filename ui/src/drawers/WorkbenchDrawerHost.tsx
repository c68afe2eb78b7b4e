// Draws the present drawer. Each drawer's code is fetched on its first
// opening and nothing is shown until it is there.
import { useEffect, useState, type ComponentType } from 'react';
import type { UiLanguage } from '../i18n/types';
import type { DrawerProps } from './drawerContract';
import type { DrawerKind } from './drawerKinds';
import { DRAWER_CHUNKS } from './workbenchEntries';
import { useDrawerPresence } from './drawerPresence';

const loaded = new Map<DrawerKind, ComponentType<DrawerProps>>();

function useDrawerComponent(kind: DrawerKind | null): ComponentType<DrawerProps> | null {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const load = kind ? DRAWER_CHUNKS[kind] : undefined;
    if (!kind || !load || loaded.has(kind)) return;
    let gone = false;
    load().then(
      (component) => {
        loaded.set(kind, component);
        if (!gone) setVersion((v) => v + 1);
      },
      (error) => console.error(`Failed to load the ${kind} drawer:`, error),
    );
    return () => {
      gone = true;
    };
  }, [kind]);
  return kind ? loaded.get(kind) ?? null : null;
}

export interface WorkbenchDrawerHostProps extends Omit<DrawerProps, 'open' | 'visible' | 'onChanged'> {
  active: DrawerKind | null;
  onChanged: (kind: DrawerKind) => void;
  uiLanguage: UiLanguage;
}

export function WorkbenchDrawerHost({ active, onChanged, ...props }: WorkbenchDrawerHostProps) {
  const presence = useDrawerPresence(active);
  const Drawer = useDrawerComponent(presence.kind);
  if (!presence.kind || !Drawer) return null;
  const kind = presence.kind;
  return <Drawer key={kind} {...props} open visible={presence.visible} onChanged={() => onChanged(kind)} />;
}
