// What an entry's summary hook is given by the sidebar.
import type { Invoke } from '../bridge/bridge';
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
}

/** An entry's summary as a hook: its loader, its triggers and what it shows. */
export type EntrySummaryHook = (context: EntryContext) => EntryInput;
