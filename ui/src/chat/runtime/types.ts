import type { ApprovalEventPayload, AskEventPayload } from '../../generated/records';
import type { PageText } from '../../i18n/pageText';
import type {
  ChatAttachment,
  ChatMessageRecord,
  ContextSnippet,
  ContextUsageSnapshot,
  ProgressItem,
  ProgressMap,
} from '../progress/types';

export type ChatPermissionMode = 'default_permissions' | 'auto_review' | 'full_access';
export const PERMISSION_MODES: readonly ChatPermissionMode[] = ['default_permissions', 'auto_review', 'full_access'];

export type UiLanguage = 'zh' | 'en' | 'ja';

export type AskResult =
  | { kind: 'selected'; value: string }
  | { kind: 'selected_many'; value: string[] }
  | { kind: 'free_text'; value: string }
  | { kind: 'cancelled' };

export type TaskStatus =
  | 'queued'
  | 'running'
  | 'stalled'
  | 'waiting_input'
  | 'done'
  | 'error'
  | 'interrupted'
  | 'stopped';

export type FinalStatus = 'done' | 'error' | 'interrupted' | 'stopped';

export interface ChatTaskRecord {
  requestId: string;
  sessionId: string;
  assistantMessageId: string;
  status: TaskStatus;
  createdAt: number;
  startedAt?: number;
  waitingStartedAt?: number;
  waitingDurationMs: number;
  finishedAt?: number;
  error?: string;
}

export interface ScheduledRunContext {
  task_id: string;
  run_id: string;
}

export interface ChatRequestContext {
  requestId: string;
  sessionId: string;
  assistantMessageId: string;
  userMessageId: string;
  baseMessages: ChatMessageRecord[];
  askSeen: boolean;
  flowContext?: Record<string, unknown>;
  permissionMode: ChatPermissionMode;
  selectedModelId: string | null;
  uiLanguage?: UiLanguage;
  // Another page started it and this page follows it: its start, and a start again after a refused
  // credential, are that page's.
  followed?: boolean;
}

export interface ChatError {
  message: string;
  rateLimited?: boolean;
  // The page's own words, worded again in the language that shows them.
  text?: PageText;
}

export interface ChatSessionView {
  messages: ChatMessageRecord[];
  folderMounts: unknown[];
  imageAssets: unknown[];
  progressByMessageId: ProgressMap;
  activeRequestId: string | null;
  activeProgress: ProgressItem | null;
  activeProgressHistory: ProgressItem[];
  pendingAsk: AskEventPayload | null;
  pendingApproval: ApprovalEventPayload | null;
  error: ChatError | null;
  selectedModelId: string | null;
  selectedModelDirty: boolean;
  // The stored chat has been copied in (or the session is new); until then the view is
  // neither added to nor saved, so it cannot replace the stored chat.
  storedChatLoaded: boolean;
}

export interface SessionRuntimeEntry {
  runningRequestId: string | null;
  queuedRequestIds: string[];
  pendingAskRequestId: string | null;
  pendingApprovalRequestId: string | null;
  runningStatus: TaskStatus | null;
  runningStartedAt: number | null;
  runningWaitingDurationMs: number;
  runningWaitingStartedAt: number | null;
}

export interface GlobalTaskStats {
  running: number;
  queued: number;
  limit: number;
}

export interface EnqueueOptions {
  content?: string;
  attachments?: Array<Partial<ChatAttachment>>;
  contextSnippets?: ContextSnippet[];
  flowContext?: Record<string, unknown>;
  uiLanguage?: UiLanguage;
  permissionMode?: string;
  targetSessionId?: string;
  sessionTitle?: string;
  scheduledRunContext?: ScheduledRunContext;
  /** Makes the target session the current one before the message is added. */
  autoSwitchSession?: boolean;
}

export type { ContextUsageSnapshot };
