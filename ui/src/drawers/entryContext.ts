// What an entry's summary hook is given by the sidebar.
import type { Invoke, Listen } from '../bridge/bridge';
import type { ConnectionSource } from '../bridge/connection';
import type { CredentialState } from './credentialSignature';
import type { SidebarSkillsSummary } from './skills/skillCards';
import type { DrawerKind } from './drawerKinds';
import type { UiLanguage } from '../i18n/types';
import type { SidebarRefreshTokens } from './refreshTokens';
import type { EntryInput } from './workbenchEntry';

export interface EntryContext {
  invoke: Invoke;
  /** Loaders run only inside the desktop shell. */
  inShell: boolean;
  uiLanguage: UiLanguage;
  tokens: SidebarRefreshTokens;
  /** Chat requests running in the whole interface. */
  runningRequests: number;
  /** The core's events; absent outside the shell. */
  listen?: Listen;
  /** The page's connection to the core, which periodic loads wait for; the page's own when absent. */
  connection?: ConnectionSource;
  /** Clicks on each entry so far (opening or closing its drawer). */
  clicks?: Readonly<Record<DrawerKind, number>>;
  /** Runs a core call after the credential preflight, retrying once after a token refresh. */
  withAuthRetry?: <T>(call: () => Promise<T>, options?: { preflight?: boolean }) => Promise<T>;
  /** The sign-in state; absent before it is known. */
  credentials?: CredentialState;
  /** The summary the open Skills drawer last reported; it wins over a `skill_list` still in flight. */
  reportedSkillsSummary?: SidebarSkillsSummary | null;
}

/** An entry's summary as a hook: its loader, its triggers and what it shows. */
export type EntrySummaryHook = (context: EntryContext) => EntryInput;
