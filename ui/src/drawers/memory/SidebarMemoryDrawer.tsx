// The Memories drawer: the rules file and long-term memory of this device.
import { useEffect, useMemo, useState } from 'react';
import { invoke } from '../../bridge/page';
import { t } from '../../i18n/catalogue';
import type { DrawerProps } from '../drawerContract';
import { SidebarDrawerShell } from '../SidebarDrawerShell';
import { createMemoryApi, type SidebarMemoryListResponse } from './memoryApi';
import { memorySummaryText } from './memorySummary';

export function SidebarMemoryDrawer({ uiLanguage, visible, onClose }: DrawerProps) {
  const api = useMemo(() => createMemoryApi(invoke), []);
  const [response, setResponse] = useState<SidebarMemoryListResponse | null>(null);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let gone = false;
    api
      .listMemoryItems(uiLanguage)
      .then((next) => !gone && setResponse(next))
      .catch((error) => console.error('Failed to load memory drawer:', error))
      .finally(() => !gone && setLoading(false));
    return () => {
      gone = true;
    };
    // Loaded once on opening.
  }, [api]);
  const subtitle = loading && !response ? t('drawers.loading', uiLanguage) : memorySummaryText(response?.summary, uiLanguage);
  return (
    <SidebarDrawerShell uiLanguage={uiLanguage} visible={visible} title={t('drawers.label.memory', uiLanguage)} subtitle={subtitle}
      onClose={onClose} />
  );
}
