import type { Bridge } from '../../bridge/bridge';
import type { RunningRequestSnapshot } from '../../generated/records';
import type { ChatAttachment } from '../progress/types';
import type {
  ChatPermissionMode,
  ChatSessionView,
  FinalStatus,
  SessionRuntimeEntry,
  TaskStatus,
} from './types';
import { PERMISSION_MODES } from './types';

// The chat runtime's constants, its empty records and the pure readers of its input.

export const DEFAULT_TASK_LIMIT = 3;
export const PUT_BACK_PUMP_MS = 300;
export const QUEUE_POLL_MS = 800;
export const PROGRESS_REFRESH_MS = 80;
export const STOP_MARKER = '[Stopped by user]';
export const RUNNING_STATUSES = new Set<TaskStatus>(['running', 'stalled', 'waiting_input']);
export const APPROVAL_CLEARING_TYPES = new Set([
  'approval_resolved',
  'ask_user',
  'context_compaction',
  'mutation_receipt',
  'skill_loaded',
  'step_start',
  'step_text',
  'text',
  'text_delta',
  'tool',
]);
const EMPTY_CAUSE_MARKER = 'EMPTY_MODEL_RESPONSE_ROOT_CAUSE:';
export const SCHEDULER_STATUS: Record<FinalStatus, string> = {
  done: 'completed',
  error: 'failed',
  interrupted: 'failed',
  stopped: 'stopped',
};

export const CHAT_EVENTS = [
  'chat:progress',
  'chat:done',
  'chat:error',
  'chat:ask',
  'chat:approval_required',
  'chat:context_usage',
] as const;

/** The conversation part of a view: what clearing a chat empties. */
export function emptyConversation() {
  return {
    messages: [],
    progressByMessageId: {},
    activeRequestId: null,
    activeProgress: null,
    activeProgressHistory: [],
    pendingAsk: null,
    pendingApproval: null,
    error: null,
  } satisfies Partial<ChatSessionView>;
}

export function emptyView(): ChatSessionView {
  return {
    ...emptyConversation(),
    folderMounts: [],
    imageAssets: [],
    selectedModelId: null,
    selectedModelDirty: false,
    storedChatLoaded: false,
  };
}

export function emptyEntry(): SessionRuntimeEntry {
  return {
    runningRequestId: null,
    queuedRequestIds: [],
    pendingAskRequestId: null,
    pendingApprovalRequestId: null,
    runningStatus: null,
    runningStartedAt: null,
    runningWaitingDurationMs: 0,
    runningWaitingStartedAt: null,
  };
}

export function normalizeMode(mode: unknown): ChatPermissionMode {
  return PERMISSION_MODES.includes(mode as ChatPermissionMode) ? (mode as ChatPermissionMode) : 'auto_review';
}

export function normalizeAttachments(list: Array<Partial<ChatAttachment>> | undefined): ChatAttachment[] {
  const out: ChatAttachment[] = [];
  for (const a of list ?? []) {
    const path = (a.path ?? '').trim();
    if (!path) continue;
    const name = (a.name ?? '').trim() || path.split(/[\\/]/u).filter(Boolean).pop() || 'file';
    out.push({ ...a, id: a.id ?? '', name, path } as ChatAttachment);
  }
  return out;
}

// Whether the error text carries a rate limit: "E_RATE_LIMIT:" followed by JSON.
export function isRateLimited(message: string): boolean {
  const at = message.indexOf('E_RATE_LIMIT:');
  if (at < 0) return false;
  try {
    JSON.parse(message.slice(at + 'E_RATE_LIMIT:'.length).trim());
    return true;
  } catch {
    return false;
  }
}

export function shownErrorText(message: string): string {
  const at = message.indexOf(EMPTY_CAUSE_MARKER);
  if (at < 0) return message;
  const cause = message.slice(at + EMPTY_CAUSE_MARKER.length).trim();
  return cause || message;
}

/** What the core runs now (`get_running_requests`); anything but a list reads as none. */
export async function readRunningSnapshots(bridge: Pick<Bridge, 'invoke'>): Promise<RunningRequestSnapshot[]> {
  const answer = await bridge.invoke<unknown>('get_running_requests');
  return Array.isArray(answer) ? (answer as RunningRequestSnapshot[]) : [];
}
