// Folds the progress entries of skill create, update and install operations (their
// attempts, stages and receipts) into one snapshot per operation, shown as one line.
import type { ProgressItem } from '../progress/types';
import { wholeTimestamp } from '../progress/progressModel';
import { skillName } from '../../tools/skillsSummary';
import { argsOf, asRecord, resultOf, textField, type Json } from '../../tools/toolEntry';

export type SkillOperationKind = 'create' | 'update' | 'install';
export type SkillPhaseFamily = 'authoring' | 'package' | 'mutation';
type PresentationRole = 'stage' | 'receipt' | 'artifact';

export interface SkillOperationAttempt {
  attemptId: string;
  attemptSeq: number;
  status: string;
  phaseFamily: SkillPhaseFamily;
  phase: string;
  lastEventAt: number;
}

export interface SkillOperationSnapshot {
  operationId: string;
  operationKind: SkillOperationKind;
  sourceMode: string;
  currentAttemptId: string;
  attemptSeq: number;
  currentStage: string;
  currentPhaseFamily: SkillPhaseFamily;
  status: string;
  lastEventAt: number;
  skillName: string;
  packageRef: string;
  receipt: ProgressItem | null;
  artifacts: string[];
  attempts: SkillOperationAttempt[];
  retryCount: number;
  anchorIndex: number;
  currentProgress: ProgressItem | null;
  toolCallIds: string[];
}

const KINDS = new Set<string>(['create', 'update', 'install']);
const FAMILIES = new Set<string>(['authoring', 'package', 'mutation']);
const ROLES = new Set<string>(['stage', 'receipt', 'artifact']);
const TERMINAL = new Set(['completed', 'failed', 'stopped', 'interrupted']);

/** A field of the entry's arguments, else of its result. */
const field = (entry: ProgressItem, key: string) => textField(argsOf(entry), key) || textField(resultOf(entry), key);
const lowerField = (entry: ProgressItem, key: string) => field(entry, key).toLowerCase();
const statusOf = (entry: ProgressItem) => (entry.status ?? '').trim().toLowerCase();
const isTerminal = (status: string) => TERMINAL.has(status);

function positiveSeq(entry: ProgressItem): number {
  const raw = argsOf(entry).attempt_seq ?? resultOf(entry).attempt_seq;
  const value = typeof raw === 'string' && /^\s*\d+\s*$/.test(raw) ? Number(raw) : raw;
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : 0;
}

function isSet(value: unknown): boolean {
  if (typeof value === 'string') return !['', 'false', '0'].includes(value.trim().toLowerCase());
  return value === true || (typeof value === 'number' && value !== 0);
}

const isAuthoringOrigin = (entry: ProgressItem) => lowerField(entry, 'progress_origin') === 'authoring';

/** create, update or install; an authoring entry of any other kind counts as create. */
function operationKindOf(entry: ProgressItem): SkillOperationKind | null {
  const kind = lowerField(entry, 'operation_kind') || lowerField(entry, 'action');
  if (KINDS.has(kind)) return kind as SkillOperationKind;
  return isAuthoringOrigin(entry) ? 'create' : null;
}

function sourceModeOf(entry: ProgressItem, kind: SkillOperationKind): string {
  const mode = field(entry, 'source_mode');
  if (mode) return mode;
  if (kind === 'install') return 'package';
  if (isSet(argsOf(entry).from_official ?? resultOf(entry).from_official)) return 'official_fork';
  return kind === 'update' ? 'user_skill' : 'scratch';
}

function ownOperationId(entry: ProgressItem, kind: SkillOperationKind): string {
  const explicit = field(entry, 'operation_id');
  if (explicit) return explicit;
  const attempt = field(entry, 'attempt_id');
  if (attempt) return `skill-op::attempt::${attempt}`;
  const mutationKey = field(entry, 'mutation_key');
  if (mutationKey) return `skill-op::${mutationKey}`;
  const target = field(entry, 'skill') || field(entry, 'name') || field(entry, 'target_name') || field(entry, 'package_ref');
  return target ? `skill-op::${sourceModeOf(entry, kind)}::${kind}:${target}` : '';
}

function phaseFamilyOf(entry: ProgressItem, kind: SkillOperationKind): SkillPhaseFamily {
  const family = lowerField(entry, 'phase_family');
  if (FAMILIES.has(family)) return family as SkillPhaseFamily;
  if (isAuthoringOrigin(entry)) return 'authoring';
  return kind === 'install' ? 'package' : 'mutation';
}

function presentationRoleOf(entry: ProgressItem): PresentationRole {
  const role = lowerField(entry, 'presentation_role');
  if (ROLES.has(role)) return role as PresentationRole;
  return isTerminal(statusOf(entry)) && !field(entry, 'phase') ? 'receipt' : 'stage';
}

function attemptIdOf(entry: ProgressItem, family: SkillPhaseFamily): string {
  const explicit = field(entry, 'attempt_id');
  if (explicit || family === 'authoring') return explicit;
  return (entry.toolCallId ?? '').split('::')[0].trim();
}

const isSkillsEntry = (entry: ProgressItem) => (entry.toolName ?? '').trim().toLowerCase() === 'skills';

function newSnapshot(operationId: string, kind: SkillOperationKind, anchorIndex: number): SkillOperationSnapshot {
  return {
    operationId,
    operationKind: kind,
    sourceMode: '',
    currentAttemptId: '',
    attemptSeq: 0,
    currentStage: '',
    currentPhaseFamily: kind === 'install' ? 'package' : 'mutation',
    status: '',
    lastEventAt: 0,
    skillName: '',
    packageRef: '',
    receipt: null,
    artifacts: [],
    attempts: [],
    retryCount: 0,
    anchorIndex,
    currentProgress: null,
    toolCallIds: [],
  };
}

/** One snapshot per skill create, update or install operation, ordered by where it starts. */
export function buildSkillOperationSnapshots(entries: ProgressItem[]): SkillOperationSnapshot[] {
  // An attempt that some entry ties to an operation id belongs to that operation everywhere.
  const operationOfAttempt = new Map<string, string>();
  for (const entry of entries) {
    if (!isSkillsEntry(entry)) continue;
    const operationId = field(entry, 'operation_id');
    const attemptId = field(entry, 'attempt_id');
    if (operationId && attemptId && !operationOfAttempt.has(attemptId)) operationOfAttempt.set(attemptId, operationId);
  }

  const operations = new Map<string, SkillOperationSnapshot>();
  entries.forEach((entry, index) => {
    if (!isSkillsEntry(entry)) return;
    const kind = operationKindOf(entry);
    if (!kind) return;
    const operationId = operationOfAttempt.get(field(entry, 'attempt_id')) ?? ownOperationId(entry, kind);
    if (!operationId) return;
    let op = operations.get(operationId);
    if (!op) {
      op = newSnapshot(operationId, kind, index);
      operations.set(operationId, op);
    }
    const status = statusOf(entry);
    const family = phaseFamilyOf(entry, kind);
    const rawPhase = field(entry, 'phase');
    const phase = rawPhase || (family === 'authoring' ? 'authoring' : '');
    const time = wholeTimestamp(entry.timestamp);

    op.operationKind = kind;
    op.sourceMode = sourceModeOf(entry, kind);
    op.skillName = skillName(entry) || op.skillName;
    op.packageRef = field(entry, 'package_ref') || op.packageRef;
    op.lastEventAt = Math.max(op.lastEventAt, time);
    const callId = (entry.toolCallId ?? '').trim();
    if (callId && !op.toolCallIds.includes(callId)) op.toolCallIds.push(callId);

    const attemptId = attemptIdOf(entry, family);
    if (attemptId) {
      let attempt = op.attempts.find((a) => a.attemptId === attemptId);
      if (!attempt) {
        const largest = Math.max(0, ...op.attempts.map((a) => a.attemptSeq));
        attempt = { attemptId, attemptSeq: positiveSeq(entry) || largest + 1, status, phaseFamily: family, phase, lastEventAt: time };
        op.attempts.push(attempt);
      }
      attempt.status = status;
      attempt.phaseFamily = family;
      attempt.phase = phase;
      attempt.lastEventAt = Math.max(attempt.lastEventAt, time);
      op.currentAttemptId = attemptId;
      op.attemptSeq = attempt.attemptSeq;
    } else {
      op.attemptSeq = positiveSeq(entry) || op.attemptSeq || 1;
    }

    const role = presentationRoleOf(entry);
    if (role === 'receipt') {
      op.receipt = entry;
      op.status = status;
      op.artifacts = extractSkillMutationReceiptPaths(entry.result, kind);
    } else if (role === 'stage' && (family === 'authoring' || rawPhase || !op.currentProgress)) {
      op.currentProgress = entry;
      op.currentStage = phase;
      op.currentPhaseFamily = family;
      op.status = status;
    }
  });

  const snapshots = [...operations.values()];
  for (const op of snapshots) op.retryCount = Math.max(0, op.attempts.length - 1);
  return snapshots.sort((a, b) => a.anchorIndex - b.anchorIndex || a.lastEventAt - b.lastEventAt);
}

export function buildSkillOperationToolCallId(operationId: string): string {
  return `skill-operation::${operationId}`;
}

/** The one skills entry that stands for an operation, or null when it has neither stage nor receipt. */
export function buildSkillOperationDisplayProgress(op: SkillOperationSnapshot): ProgressItem | null {
  const terminal = isTerminal(op.status);
  const receiptFirst = terminal && op.receipt !== null;
  const base = receiptFirst ? op.receipt : (op.currentProgress ?? op.receipt);
  if (!base) return null;
  const overlay: Json = {
    action: op.operationKind,
    operation_kind: op.operationKind,
    operation_id: op.operationId,
    source_mode: op.sourceMode,
    phase_family: receiptFirst ? phaseFamilyOf(base, op.operationKind) : op.currentPhaseFamily,
    presentation_role: receiptFirst ? 'receipt' : 'stage',
    attempt_seq: op.attemptSeq,
    retry_count: op.retryCount,
  };
  if (op.currentAttemptId) overlay.attempt_id = op.currentAttemptId;
  if (op.skillName) {
    overlay.skill = op.skillName;
    overlay.name = op.skillName;
  }
  if (op.packageRef) overlay.package_ref = op.packageRef;
  if (!terminal && op.currentPhaseFamily === 'authoring') {
    overlay.progress_origin = 'authoring';
    overlay.phase = 'authoring';
  }
  return {
    ...base,
    toolName: 'skills',
    toolCallId: buildSkillOperationToolCallId(op.operationId),
    status: op.status,
    args: { ...argsOf(base), ...overlay },
  };
}

const isAbsolutePath = (path: string) => path.startsWith('/') || /^[A-Za-z]:/.test(path) || path.startsWith('\\\\');

function absoluteUnder(path: string, base: string): string | null {
  if (isAbsolutePath(path)) return path;
  if (!base) return null;
  const backslashOnly = base.includes('\\') && !base.includes('/');
  const separator = backslashOnly ? '\\' : '/';
  const rest = path.replace(/^\.[\\/]/, '');
  return `${base.replace(/[\\/]+$/, '')}${separator}${backslashOnly ? rest.replace(/\//g, '\\') : rest}`;
}

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.flatMap((v) => (typeof v === 'string' && v.trim() ? [v.trim()] : [])) : [];

/** The files a skills mutation reports as written, absolute where the result gives a base. */
export function extractSkillMutationReceiptPaths(result: unknown, action?: string): string[] {
  const record = asRecord(result);
  const base = textField(record, 'path');
  const kind = (action || textField(record, 'action')).toLowerCase();
  const artifacts = texts(record.artifacts);
  let paths: Array<string | null>;
  if (artifacts.length > 0) paths = artifacts.map((p) => absoluteUnder(p, base));
  else if (kind === 'install') paths = base ? [base] : [];
  else if (kind === 'create' || kind === 'update') {
    const applied = texts(record.applied_text_paths);
    paths = (applied.length > 0 ? applied : texts(record.changed_paths)).map((p) => absoluteUnder(p, base));
  } else paths = [];
  return [...new Set(paths.filter((p): p is string => !!p))];
}
