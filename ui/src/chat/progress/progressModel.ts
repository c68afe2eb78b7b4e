import { SKILL_STREAM_ENDED_LINE } from '../../errors/coreLines';
import { hasVisibleText } from '../../text/blank';
import type { ToolResultAttachment } from '../../generated/records';
import { argsOf } from '../../tools/toolEntry';
import type {
  ChatMessageRecord,
  ContextUsageSnapshot,
  ProgressItem,
  ProgressMap,
  TextRole,
} from './types';

const TEXT_TYPES = new Set(['text', 'text_delta', 'step_text']);
const RANK_FOUR = new Set(['completed', 'failed', 'stopped', 'interrupted']);
const SKILL_TERMINAL = new Set(['completed', 'failed', 'stopped']);
const MUTATION_ACTIONS = new Set(['create', 'update', 'install']);
const SYNTHETIC_ARG_KEYS = [
  'skill',
  'name',
  'target_name',
  'package_ref',
  'attempt_id',
  'mutation_key',
  'draft_ref',
];

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function isTextItem(item: ProgressItem): boolean {
  return TEXT_TYPES.has(item.type ?? '');
}

export function statusRank(status: unknown): number {
  const s = trimmedText(status).toLowerCase();
  if (RANK_FOUR.has(s)) return 4;
  if (s === 'stalled') return 3;
  if (s === 'executing' || s === 'preparing') return 2;
  return 1;
}

export function normalizeProgressEntrySemantics(item: ProgressItem): ProgressItem {
  const origin = trimmedText(argsOf(item).progress_origin).toLowerCase();
  if (origin !== 'authoring' || !isObject(item.result)) return item;
  if (trimmedText(item.result.status).toLowerCase() !== 'ready') return item;
  if (statusRank(item.status) >= 4) return item;
  return { ...item, status: 'completed' };
}

/** A timestamp as positive whole milliseconds; anything else counts as 0. */
export function wholeTimestamp(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.trunc(value) : 0;
}

function hasValue(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function incomingWins(existing: ProgressItem, incoming: ProgressItem): boolean {
  const a = wholeTimestamp(existing.timestamp);
  const b = wholeTimestamp(incoming.timestamp);
  if (a !== b) return b > a;
  const ra = statusRank(existing.status);
  const rb = statusRank(incoming.status);
  if (ra !== rb) return rb > ra;
  if (hasValue(incoming.result) && !hasValue(existing.result)) return true;
  return hasValue(incoming.args) && !hasValue(existing.args);
}

export function mergeProgressEntryByRecency(
  existing: ProgressItem,
  incoming: ProgressItem,
): ProgressItem {
  const winnerIsIncoming = incomingWins(existing, incoming);
  const winner = winnerIsIncoming ? incoming : existing;
  const loser = winnerIsIncoming ? existing : incoming;
  const merged: ProgressItem = { ...loser, ...winner };
  merged.args = winner.args ?? loser.args;
  merged.result = hasValue(winner.result) ? winner.result : loser.result;
  const winnerTime = wholeTimestamp(winner.timestamp);
  merged.timestamp = winnerTime > 0 ? winner.timestamp : loser.timestamp;
  return normalizeProgressEntrySemantics(merged);
}

export function resolveTextRole(item: ProgressItem, list: ProgressItem[]): TextRole | undefined {
  if (!isTextItem(item)) return undefined;
  if (item.textRole === 'draft' || item.textRole === 'process') return item.textRole;
  if (item.type === 'step_text') return 'process';
  if (typeof item.step === 'number') {
    const toolInStep = list.some(
      (other) => other.step === item.step && !isTextItem(other) && other.type !== 'step_start',
    );
    if (toolInStep) return 'process';
  }
  return 'draft';
}

/** A progress item as the core sent it, stamped with `now` when it carries no time of its own. */
export function receivedProgressItem(raw: ProgressItem, now: number): ProgressItem {
  const timestamp = typeof raw.timestamp === 'number' && Number.isFinite(raw.timestamp) ? raw.timestamp : now;
  return normalizeProgressEntrySemantics({ ...raw, timestamp });
}

/**
 * The history of a running request with one more item: a step that is not text
 * turns the earlier text of its step into process text, and a step's start
 * marker itself is not kept. Answers the same list when nothing changed.
 */
export function withProgressItem(history: ProgressItem[], item: ProgressItem): ProgressItem[] {
  let list = history;
  if (!isTextItem(item) && item.type !== 'step_start' && typeof item.step === 'number') {
    list = promoteStepTextToProcess(list, item.step);
  }
  return item.type === 'step_start' ? list : [...list, item];
}

export function promoteStepTextToProcess(list: ProgressItem[], step: unknown): ProgressItem[] {
  if (typeof step !== 'number' || !Number.isFinite(step)) return list;
  let changed = false;
  const next = list.map((item) => {
    if (!isTextItem(item) || item.step !== step || item.textRole === 'process') return item;
    changed = true;
    return { ...item, textRole: 'process' as const };
  });
  return changed ? next : list;
}

export function markOpenToolItemsStopped(list: ProgressItem[]): ProgressItem[] {
  return list.map((item) => {
    if (!item.toolCallId) return item;
    const s = trimmedText(item.status).toLowerCase();
    if (s === 'completed' || s === 'failed' || s === 'stopped') return item;
    return { ...item, status: 'stopped' };
  });
}

// ---- skill authoring and mutation items ----

function isSkillItem(item: ProgressItem): boolean {
  return trimmedText(item.toolName) === 'skills';
}

function skillOrigin(item: ProgressItem): 'authoring' | 'mutation' | undefined {
  const origin = trimmedText(argsOf(item).progress_origin);
  return origin === 'authoring' || origin === 'mutation' ? origin : undefined;
}

export function isAuthoringItem(item: ProgressItem): boolean {
  return isSkillItem(item) && skillOrigin(item) === 'authoring';
}

export function isMutationItem(item: ProgressItem): boolean {
  if (!isSkillItem(item)) return false;
  const origin = skillOrigin(item);
  return MUTATION_ACTIONS.has(trimmedText(argsOf(item).action)) && origin !== 'authoring';
}

export function isUnfinishedSkillItem(item: ProgressItem): boolean {
  if (!isAuthoringItem(item) && !isMutationItem(item)) return false;
  return !SKILL_TERMINAL.has(trimmedText(item.status).toLowerCase());
}

export function hasUnfinishedSkillItem(list: ProgressItem[] | undefined): boolean {
  return !!list && list.some(isUnfinishedSkillItem);
}

/**
 * Whether the list is in the middle of an answer's text: some text has been
 * streamed and no tool call is still running (a running command may be silent
 * for as long as it likes).
 */
export function isMidAnswer(list: ProgressItem[] | undefined): boolean {
  if (!list || !list.some(isTextItem)) return false;
  const latest = new Map<string, ProgressItem>();
  for (const item of list) if (item.type === 'tool' && item.toolCallId) latest.set(item.toolCallId, item);
  return [...latest.values()].every((item) => statusRank(item.status) >= 4);
}

function baseToolCallId(item: ProgressItem): string {
  const id = trimmedText(item.toolCallId);
  const cut = id.indexOf('::');
  return cut < 0 ? id : id.slice(0, cut).trim();
}

export interface SkillCloseReason {
  code: string;
  message: string;
  timestamp?: number;
}

function closeUnfinishedSkillItems(
  list: ProgressItem[],
  reason: SkillCloseReason,
  status: 'failed' | 'stalled',
  overlay: Record<string, unknown>,
): ProgressItem[] {
  if (!list.some(isUnfinishedSkillItem)) return list;
  const next = list.map((item) => {
    if (!isUnfinishedSkillItem(item)) return item;
    const old = isObject(item.result) ? item.result : {};
    return {
      ...item,
      status,
      timestamp: reason.timestamp ?? item.timestamp,
      result: { ...old, ...overlay },
    };
  });

  const mutations = list.filter(isMutationItem);
  const firstByBase = new Map<string, ProgressItem>();
  for (const item of mutations) {
    const base = baseToolCallId(item);
    if (base && !firstByBase.has(base)) firstByBase.set(base, item);
  }
  for (const [base, first] of firstByBase) {
    const hasBaseItem = mutations.some(
      (m) => trimmedText(m.toolCallId) === base && !hasValue(argsOf(m).phase),
    );
    if (hasBaseItem) continue;
    const args: Record<string, unknown> = {
      action: trimmedText(argsOf(first).action) || 'create',
    };
    for (const key of SYNTHETIC_ARG_KEYS) {
      const value = trimmedText(argsOf(first)[key]);
      if (value) args[key] = value;
    }
    next.push({
      type: 'tool',
      toolName: 'skills',
      status,
      toolCallId: base,
      args,
      result: { ...overlay },
      step: first.step,
      timestamp: reason.timestamp ?? Date.now(),
    });
  }
  return next;
}

export function failUnfinishedSkillItems(
  list: ProgressItem[],
  reason: SkillCloseReason,
): ProgressItem[] {
  return closeUnfinishedSkillItems(list, reason, 'failed', {
    error_code: reason.code,
    error: `${reason.code}: ${reason.message}`,
    reason: reason.message,
  });
}

export function stallUnfinishedSkillItems(
  list: ProgressItem[],
  reason: SkillCloseReason,
): ProgressItem[] {
  return closeUnfinishedSkillItems(list, reason, 'stalled', {
    status: 'stalled',
    stalled_code: reason.code,
    stalled_reason: reason.message,
    stalled_message: `${reason.code}: ${reason.message}`,
  });
}

export const STALLED_REASON = {
  code: 'REQUEST_STALLED',
  message: 'No events were received recently while skill authoring was still running.',
} as const;

export const INTERRUPTED_REASON = {
  code: 'STREAM_INTERRUPTED',
  message: SKILL_STREAM_ENDED_LINE,
} as const;

// ---- clean-up when a request ends or a session is loaded ----

export function dropAuthoringItemsWithoutMutation(list: ProgressItem[]): ProgressItem[] {
  if (list.some(isMutationItem)) return list;
  const next = list.filter((item) => !isAuthoringItem(item));
  return next.length === list.length ? list : next;
}

export function dropDraftTextItems(
  list: ProgressItem[],
  options: { preserveTextOnlySnapshot?: boolean } = {},
): ProgressItem[] {
  const next = list.filter((item) => resolveTextRole(item, list) !== 'draft');
  if (next.length === list.length) return list;
  if (next.length === 0 && options.preserveTextOnlySnapshot) return list;
  return next;
}

export function cleanStoredProgress(
  messages: ChatMessageRecord[],
  progressMap: ProgressMap,
  options: { preserveTextOnlySnapshot?: boolean } = {},
): { changed: boolean; progressByMessageId: ProgressMap } {
  const completed = new Set(
    messages
      .filter((m) => m.role === 'assistant' && hasVisibleText(m.content) && m.completionStatus === 'done')
      .map((m) => m.id),
  );
  let changed = false;
  const out: ProgressMap = {};
  for (const [id, list] of Object.entries(progressMap)) {
    if (!Array.isArray(list)) continue;
    const next = completed.has(id) ? dropDraftTextItems(list, options) : list;
    if (next.length < list.length) changed = true;
    if (next.length === 0) {
      if (list.length > 0) changed = true;
      continue;
    }
    out[id] = next;
  }
  return { changed, progressByMessageId: out };
}

// ---- text merge, context usage, artifacts ----

export function mergeOverlappingText(streamed: string, final: string, minOverlap = 24): string {
  const a = streamed.trim();
  const b = final.trim();
  if (!a) return b;
  if (!b) return a;
  if (a.includes(b) || b.includes(a)) return b;
  const floor = Math.max(1, minOverlap);
  for (let k = Math.min(a.length, b.length); k >= floor; k -= 1) {
    if (a.endsWith(b.slice(0, k))) return a + b.slice(k);
  }
  return b;
}

function nonNegativeRound(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0;
}

export function percentOf(x: number, y: number): number {
  if (!(y > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round((x / y) * 100)));
}

export function contextUsageFromProgress(
  progressMap: ProgressMap | undefined,
): ContextUsageSnapshot | undefined {
  let newest: ProgressItem | undefined;
  for (const list of Object.values(progressMap ?? {})) {
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      if (item.type !== 'context_compaction') continue;
      if (!newest || (item.timestamp ?? 0) > (newest.timestamp ?? 0)) newest = item;
    }
  }
  if (!newest) return undefined;
  const before = nonNegativeRound(newest.beforeTokens);
  const after = nonNegativeRound(newest.afterTokens);
  const budget = nonNegativeRound(newest.budgetTokens);
  const trigger = nonNegativeRound(newest.triggerTokens);
  if (!(budget > 0 && before > 0 && after > 0 && after < before)) return undefined;
  return {
    requestId: '',
    step: typeof newest.step === 'number' ? newest.step : 0,
    attempt: 0,
    usagePct: percentOf(after, budget),
    displayUsagePct: percentOf(after, trigger > 0 ? trigger : budget),
    budgetTokens: budget,
    triggerTokens: trigger,
    estimatedTokensBefore: before,
    estimatedTokensAfter: after,
    estimatedTotalTokensBefore: before,
    estimatedTotalTokensAfter: after,
    toolSchemaEstimatedTokens: 0,
    autocompactTriggered: true,
    autocompactStatus: 'success',
    totalPromptOverBudget: false,
    leftOutMessages: nonNegativeRound(newest.leftOutMessages),
    updatedAt: newest.timestamp ?? 0,
  };
}

export function collectMessageArtifacts(
  message: ChatMessageRecord,
  progressList: ProgressItem[] | undefined,
): ToolResultAttachment[] {
  const seen = new Set<string>();
  const out: ToolResultAttachment[] = [];
  const take = (list: ToolResultAttachment[] | undefined) => {
    if (!Array.isArray(list)) return;
    for (const artifact of list) {
      const key = trimmedText(artifact?.artifactKey);
      if (!key || seen.has(key)) continue;
      seen.add(key);
      const copy: ToolResultAttachment = { ...artifact };
      if (artifact.previewSource) copy.previewSource = { ...artifact.previewSource };
      out.push(copy);
    }
  };
  take(message.artifacts);
  for (const invocation of message.toolInvocations ?? []) take(invocation.artifacts);
  for (const item of progressList ?? []) take(item.artifacts);
  return out;
}

// Replaces the message's artifacts by the union of its own, its tool calls' and its
// progress items'; answers the same message when nothing changed.
export function withRecomputedArtifacts(
  message: ChatMessageRecord,
  progressList: ProgressItem[] | undefined,
): ChatMessageRecord {
  const union = collectMessageArtifacts(message, progressList);
  if (union.length === 0) {
    if (message.artifacts === undefined) return message;
    const { artifacts: _dropped, ...rest } = message;
    return rest;
  }
  if (JSON.stringify(union) === JSON.stringify(message.artifacts)) return message;
  return { ...message, artifacts: union };
}
