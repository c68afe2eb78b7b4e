// What every drawer receives from the frame.
import type { SkillFlowRequest } from '../composer/skillFlow';
import type { UiLanguage } from '../i18n/types';
import type { SidebarSkillsSummary } from './skills/skillCards';

export interface DrawerProps {
  uiLanguage: UiLanguage;
  /** Always true while the drawer is drawn. */
  open: boolean;
  /** False during the closing animation. */
  visible: boolean;
  onClose: () => void;
  /** Called after the drawer changed something; the frame refreshes the drawer's summaries. */
  onChanged: () => void;
  onAskAgent: (prompt: string) => void;
  /** Starts a skill flow in a new session and closes the drawer. */
  onStartSkillFlow?: (request: SkillFlowRequest) => void;
  /** The Skills drawer's current summary, whenever it changes. */
  onSummaryChanged?: (summary: SidebarSkillsSummary) => void;
  /** Whether the core has a command: controls whose command it lacks stay hidden. */
  hasCommand?: (command: string) => boolean;
  onSelectSession: (sessionId: string) => void;
  /** Runs a core call after the credential preflight, retrying once after a token refresh. */
  withAuthRetry?: <T>(call: () => Promise<T>) => Promise<T>;
  /** The user's sign-in: whether a credential is present, and the way to start a sign-in when one is configured. */
  signIn?: DrawerSignIn;
  /** A skill share to import, handed over by an install link (Skills drawer). */
  initialImportRequest?: SkillImportRequest | null;
  /** Acknowledges a handed-over import by its request id. */
  onInitialImportRequestConsumed?: (requestId: number) => void;
}

export interface DrawerSignIn {
  credentialed: boolean;
  /** Absent where this build has no sign-in service, or before that is known. */
  start?: () => void;
  /** The region is known and this build has no sign-in service for it. */
  noSignInService?: boolean;
}

export interface SkillImportRequest {
  shareCode: string;
  importSource?: 'deeplink' | 'shared_link' | 'share_code';
  requestId: number;
}
