// The sidebar's workbench entries with their summaries kept current.
import { memo, useMemo } from 'react';
import type { Invoke } from '../bridge/bridge';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import type { DrawerKind } from './drawerKinds';
import type { SidebarRefreshTokens } from './refreshTokens';
import { WorkbenchEntries } from './WorkbenchEntries';
import { workbenchEntry } from './workbenchEntry';
import { WORKBENCH_ENTRY_HOOKS } from './workbenchEntries';

export interface WorkbenchSidebarProps {
  invoke: Invoke;
  inShell: boolean;
  uiLanguage: UiLanguage;
  tokens: SidebarRefreshTokens;
  collapsed: boolean;
  active: DrawerKind | null;
  onOpen: (kind: DrawerKind) => void;
}

export const WorkbenchSidebar = memo(function WorkbenchSidebar(props: WorkbenchSidebarProps) {
  const { invoke, inShell, uiLanguage, tokens } = props;
  // The list of hooks is fixed for the build, so they run in the same order on every render.
  const inputs = WORKBENCH_ENTRY_HOOKS.map((useEntry) => useEntry({ invoke, inShell, uiLanguage, tokens }));
  const loadingText = t('drawers.loading', uiLanguage);
  // The entries are rebuilt only when one of their inputs changed.
  const entries = useMemo(() => inputs.map((input) => workbenchEntry(input, loadingText)), [loadingText, ...inputs]);
  return (
    <WorkbenchEntries entries={entries} collapsed={props.collapsed} active={props.active}
      label={t('drawers.entries', uiLanguage)} onOpen={props.onOpen} />
  );
});
