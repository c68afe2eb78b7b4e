// The sidebar's workbench entries with their summaries kept current.
import { memo, useMemo, useSyncExternalStore } from 'react';
import type { Invoke } from '../bridge/bridge';
import type { CoreCommands } from '../bridge/coreCommands';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import type { DrawerKind } from './drawerKinds';
import type { SidebarRefreshTokens } from './refreshTokens';
import { WorkbenchEntries } from './WorkbenchEntries';
import { workbenchEntry } from './workbenchEntry';
import { WORKBENCH_ENTRIES } from './workbenchEntries';

export interface WorkbenchSidebarProps {
  invoke: Invoke;
  /** The core's commands: an entry that needs one the core lacks is hidden and loads nothing. */
  commands: CoreCommands;
  inShell: boolean;
  uiLanguage: UiLanguage;
  tokens: SidebarRefreshTokens;
  /** Chat requests running in the whole interface. */
  runningRequests: number;
  collapsed: boolean;
  active: DrawerKind | null;
  onOpen: (kind: DrawerKind) => void;
}

export const WorkbenchSidebar = memo(function WorkbenchSidebar(props: WorkbenchSidebarProps) {
  const { invoke, commands, inShell, uiLanguage, tokens, runningRequests } = props;
  useSyncExternalStore(commands.subscribe, commands.known);
  const shown = WORKBENCH_ENTRIES.map((registered) => registered.commands.every((name) => commands.has(name)));
  // The list of hooks is fixed for the build, so they run in the same order on every render;
  // a hidden entry's hook runs as outside the shell, where it loads nothing.
  const inputs = WORKBENCH_ENTRIES.map(({ useSummary }, i) =>
    useSummary({ invoke, inShell: inShell && shown[i], uiLanguage, tokens, runningRequests }));
  const loadingText = t('drawers.loading', uiLanguage);
  // The entries are rebuilt only when one of their inputs changed.
  const entries = useMemo(
    () => inputs.flatMap((input, i) => (shown[i] ? [workbenchEntry(input, loadingText)] : [])),
    [loadingText, ...shown, ...inputs],
  );
  return (
    <WorkbenchEntries entries={entries} collapsed={props.collapsed} active={props.active}
      label={t('drawers.entries', uiLanguage)} onOpen={props.onOpen} />
  );
});
