// The sidebar's workbench entries with their summaries kept current.
import { memo, useCallback, useMemo, useState, useSyncExternalStore } from 'react';
import type { Invoke, Listen } from '../bridge/bridge';
import type { CoreCommands } from '../bridge/coreCommands';
import { useChatSystem } from '../chat/react/chatContext';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import type { CredentialState } from './credentialSignature';
import type { SidebarSkillsSummary } from './skills/skillCards';
import { DRAWER_KINDS, type DrawerKind } from './drawerKinds';
import type { SidebarRefreshTokens } from './refreshTokens';
import { WorkbenchEntries } from './WorkbenchEntries';
import { workbenchEntry } from './workbenchEntry';
import { WORKBENCH_ENTRIES } from './workbenchEntries';

export interface WorkbenchSidebarProps {
  invoke: Invoke;
  listen?: Listen;
  /** The core's commands: an entry that needs one the core lacks is hidden and loads nothing. */
  commands: CoreCommands;
  inShell: boolean;
  uiLanguage: UiLanguage;
  tokens: SidebarRefreshTokens;
  collapsed: boolean;
  active: DrawerKind | null;
  onOpen: (kind: DrawerKind) => void;
  withAuthRetry?: <T>(call: () => Promise<T>, options?: { preflight?: boolean }) => Promise<T>;
  credentials?: CredentialState;
  reportedSkillsSummary?: SidebarSkillsSummary | null;
}

export const WorkbenchSidebar = memo(function WorkbenchSidebar(props: WorkbenchSidebarProps) {
  const { invoke, listen, commands, inShell, uiLanguage, tokens, onOpen, withAuthRetry, credentials, reportedSkillsSummary } = props;
  // Read here rather than by the page's layout, so a request's end draws the sidebar and not the whole shell.
  const chat = useChatSystem();
  const runningRequests = useSyncExternalStore(chat.subscribe, () => chat.getState().globalTaskStats.running);
  const [clicks, setClicks] = useState(() => Object.fromEntries(DRAWER_KINDS.map((kind) => [kind, 0])) as Record<DrawerKind, number>);
  const open = useCallback((kind: DrawerKind) => {
    setClicks((current) => ({ ...current, [kind]: current[kind] + 1 }));
    onOpen(kind);
  }, [onOpen]);
  useSyncExternalStore(commands.subscribe, commands.known);
  const shown = WORKBENCH_ENTRIES.map((registered) => registered.commands.every((name) => commands.has(name)));
  // The list of hooks is fixed for the build, so they run in the same order on every render;
  // a hidden entry's hook runs as outside the shell, where it loads nothing.
  const inputs = WORKBENCH_ENTRIES.map(({ useSummary }, i) =>
    useSummary({ invoke, listen, inShell: inShell && shown[i], uiLanguage, tokens, runningRequests, clicks, withAuthRetry, credentials, reportedSkillsSummary }));
  const loadingText = t('drawers.loading', uiLanguage);
  // The entries are rebuilt only when one of their inputs changed.
  const entries = useMemo(
    () => inputs.flatMap((input, i) => (shown[i] ? [workbenchEntry(input, loadingText)] : [])),
    [loadingText, ...shown, ...inputs],
  );
  return (
    <WorkbenchEntries entries={entries} collapsed={props.collapsed} active={props.active}
      label={t('drawers.entries', uiLanguage)} onOpen={open} />
  );
});
