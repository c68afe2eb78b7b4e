import { describe, expect, it } from 'vitest';
import type { ToolResultAttachment } from '../../generated/records';
import {
  cleanStoredProgress,
  collectMessageArtifacts,
  contextUsageFromProgress,
  dropAuthoringItemsWithoutMutation,
  dropDraftTextItems,
  failUnfinishedSkillItems,
  INTERRUPTED_REASON,
  markOpenToolItemsStopped,
  mergeOverlappingText,
  mergeProgressEntryByRecency,
  normalizeProgressEntrySemantics,
  promoteStepTextToProcess,
  resolveTextRole,
  stallUnfinishedSkillItems,
  STALLED_REASON,
} from './progressModel';
import type { ChatMessageRecord, ProgressItem } from './types';

const text = (step: number | undefined, extra: Partial<ProgressItem> = {}): ProgressItem => ({
  type: 'text',
  text: 'x',
  step,
  ...extra,
});
const tool = (step: number, extra: Partial<ProgressItem> = {}): ProgressItem => ({
  type: 'tool',
  toolName: 'files',
  toolCallId: `call-${step}`,
  step,
  ...extra,
});
const skill = (status: string, args: Record<string, unknown>, extra: Partial<ProgressItem> = {}) =>
  ({ type: 'tool', toolName: 'skills', status, args, ...extra }) as ProgressItem;

describe('text roles', () => {
  it.each<[string, ProgressItem, ProgressItem[], string | undefined]>([
    ['text after a tool of its step is process', text(2), [text(2), tool(2)], 'process'],
    ['text of a step without tools is draft', text(3), [text(2), tool(2), text(3)], 'draft'],
    ['a step_start does not make text process', text(3), [{ type: 'step_start', step: 3 }], 'draft'],
    ['text without a step is draft', text(undefined), [tool(1), text(undefined)], 'draft'],
    ['explicit process role is kept', text(undefined, { textRole: 'process' }), [], 'process'],
    ['explicit draft role wins over a tool', text(2, { textRole: 'draft' }), [tool(2)], 'draft'],
    ['step_text is process', { type: 'step_text', text: 'x' }, [], 'process'],
    ['a tool item has no role', tool(1), [], undefined],
  ])('%s', (_name, item, list, expected) => {
    expect(resolveTextRole(item, list)).toBe(expected);
  });

  it('promotes only the text of the given step and keeps identity when nothing changes', () => {
    const list = [text(2), text(3), tool(2)];
    const promoted = promoteStepTextToProcess(list, 2);
    expect(promoted.map((i) => i.textRole)).toEqual(['process', undefined, undefined]);
    expect(promoteStepTextToProcess(promoted, 2)).toBe(promoted);
    expect(promoteStepTextToProcess(list, undefined)).toBe(list);
  });
});

describe('status normalisation and merging', () => {
  it('shows an authoring item whose result is ready as completed', () => {
    const item = skill('executing', { progress_origin: ' Authoring ' }, { result: { status: 'READY' } });
    expect(normalizeProgressEntrySemantics(item).status).toBe('completed');
    const failed = { ...item, status: 'failed' };
    expect(normalizeProgressEntrySemantics(failed)).toBe(failed);
  });

  it.each([
    ['newer timestamp wins', { timestamp: 5, status: 'completed' }, { timestamp: 6, status: 'executing' }, 'executing'],
    ['older timestamp loses', { timestamp: 6, status: 'executing' }, { timestamp: 5, status: 'completed' }, 'executing'],
    ['equal time: higher rank wins', { timestamp: 5, status: 'executing' }, { timestamp: 5, status: 'failed' }, 'failed'],
    ['bad timestamps count as 0', { timestamp: NaN, status: 'executing' }, { timestamp: -3, status: 'Completed' }, 'Completed'],
  ] as const)('%s', (_name, a, b, status) => {
    const merged = mergeProgressEntryByRecency({ type: 'tool', ...a }, { type: 'tool', ...b });
    expect(merged.status).toBe(status);
  });

  it('keeps the older result and args when the newer report has none', () => {
    const older: ProgressItem = { type: 'tool', timestamp: 1, args: { a: 1 }, result: { ok: true } };
    const newer: ProgressItem = { type: 'tool', timestamp: 2, status: 'completed' };
    expect(mergeProgressEntryByRecency(older, newer)).toMatchObject({
      args: { a: 1 },
      result: { ok: true },
      timestamp: 2,
      status: 'completed',
    });
    const tie = mergeProgressEntryByRecency({ type: 'tool', timestamp: 1 }, { type: 'tool', timestamp: 1, result: 7 });
    expect(tie.result).toBe(7);
  });

  it('marks only open tool items stopped', () => {
    const list: ProgressItem[] = [
      tool(1, { status: 'executing' }),
      tool(2, { status: 'completed' }),
      tool(3, { status: 'failed' }),
      text(4, { status: 'executing' }),
    ];
    expect(markOpenToolItemsStopped(list).map((i) => i.status)).toEqual([
      'stopped',
      'completed',
      'failed',
      'executing',
    ]);
  });
});

describe('unfinished skill items', () => {
  it('returns the same list when nothing is unfinished', () => {
    const list = [tool(1), skill('completed', { action: 'create' })];
    expect(failUnfinishedSkillItems(list, { ...INTERRUPTED_REASON, timestamp: 9 })).toBe(list);
  });

  it('fails items and adds a base item for a mutation reported only under suffixed ids', () => {
    const list = [
      skill(
        'executing',
        { action: ' update ', skill: ' pdf-tools ', draft_ref: 'd1', phase: 'validate', name: '' },
        { toolCallId: 'call-7::validate', step: 4, result: { kept: 1 } },
      ),
      skill('executing', { action: 'update', phase: 'apply' }, { toolCallId: 'call-7::apply', step: 5 }),
    ];
    const out = failUnfinishedSkillItems(list, { ...INTERRUPTED_REASON, timestamp: 99 });
    expect(out).toHaveLength(3);
    expect(out[0]).toMatchObject({
      status: 'failed',
      timestamp: 99,
      result: {
        kept: 1,
        error_code: 'STREAM_INTERRUPTED',
        error: `STREAM_INTERRUPTED: ${INTERRUPTED_REASON.message}`,
        reason: INTERRUPTED_REASON.message,
      },
    });
    expect(out[2]).toEqual({
      type: 'tool',
      toolName: 'skills',
      status: 'failed',
      toolCallId: 'call-7',
      args: { action: 'update', skill: 'pdf-tools', draft_ref: 'd1' },
      result: {
        error_code: 'STREAM_INTERRUPTED',
        error: `STREAM_INTERRUPTED: ${INTERRUPTED_REASON.message}`,
        reason: INTERRUPTED_REASON.message,
      },
      step: 4,
      timestamp: 99,
    });
  });

  it('adds no synthetic item when the bare base id is reported without a phase', () => {
    const list = [skill('executing', { action: 'create' }, { toolCallId: 'c1' }), skill('executing', { action: 'create', phase: 'x' }, { toolCallId: 'c1::x' })];
    expect(stallUnfinishedSkillItems(list, { ...STALLED_REASON, timestamp: 3 })).toHaveLength(2);
  });

  it('stalls with the stall overlay and leaves stalled items unfinished', () => {
    const list = [skill('executing', { progress_origin: 'authoring' }, { toolCallId: 'a1' })];
    const out = stallUnfinishedSkillItems(list, { ...STALLED_REASON, timestamp: 3 });
    expect(out[0]).toMatchObject({
      status: 'stalled',
      result: {
        status: 'stalled',
        stalled_code: 'REQUEST_STALLED',
        stalled_reason: STALLED_REASON.message,
        stalled_message: `REQUEST_STALLED: ${STALLED_REASON.message}`,
      },
    });
    // A stalled item still counts as unfinished, so it can later be failed.
    expect(failUnfinishedSkillItems(out, INTERRUPTED_REASON)[0].status).toBe('failed');
  });

  it('drops authoring items only when no mutation item exists', () => {
    const authoring = skill('completed', { progress_origin: 'authoring' });
    const mutation = skill('completed', { action: 'install' });
    expect(dropAuthoringItemsWithoutMutation([authoring, tool(1)])).toEqual([tool(1)]);
    const kept = [authoring, mutation];
    expect(dropAuthoringItemsWithoutMutation(kept)).toBe(kept);
  });
});

describe('draft text clean-up', () => {
  const done = (id: string, content = 'answer'): ChatMessageRecord => ({
    id,
    role: 'assistant',
    content,
    completionStatus: 'done',
  });

  it('drops a text-only list at request end but keeps it when a stored session is loaded', () => {
    const list = [text(undefined), text(undefined)];
    expect(dropDraftTextItems(list)).toEqual([]);
    expect(dropDraftTextItems(list, { preserveTextOnlySnapshot: true })).toBe(list);
    const loaded = cleanStoredProgress([done('a1')], { a1: list }, { preserveTextOnlySnapshot: true });
    expect(loaded).toEqual({ changed: false, progressByMessageId: { a1: list } });
  });

  it('cleans only completed answers and drops empty lists', () => {
    const messages = [done('a1'), done('a2', '  '), { ...done('a3'), completionStatus: 'error' as const }];
    const map = { a1: [text(1), tool(1), text(2)], a2: [text(5)], a3: [text(6)], a4: [] };
    const out = cleanStoredProgress(messages, map, { preserveTextOnlySnapshot: true });
    expect(out.changed).toBe(true);
    expect(out.progressByMessageId).toEqual({ a1: [text(1), tool(1)], a2: [text(5)], a3: [text(6)] });
  });
});

describe('mergeOverlappingText', () => {
  const streamed = 'Intro paragraph. ' + 'The overlap sentence is right here ok';
  const tail = 'The overlap sentence is right here ok';
  it.each([
    ['empty streamed gives final', '', ' final ', 'final'],
    ['empty final gives streamed', ' streamed ', '', 'streamed'],
    ['final containing streamed replaces it', 'abc', 'xx abc yy', 'xx abc yy'],
    ['overlap of 30+ characters joins', streamed, tail + ' and more.', streamed + ' and more.'],
    ['overlap below 24 is not recognised', 'hello there friend', 'there friend and more', 'there friend and more'],
  ])('%s', (_name, a, b, expected) => {
    expect(mergeOverlappingText(a, b)).toBe(expected);
  });
});

describe('context usage and artifacts', () => {
  it('derives usage from the newest compaction', () => {
    const compaction = (timestamp: number, before: number, after: number): ProgressItem => ({
      type: 'context_compaction',
      step: 2,
      timestamp,
      beforeTokens: before,
      afterTokens: after,
      budgetTokens: 12000,
      triggerTokens: 0,
    });
    const usage = contextUsageFromProgress({ a: [compaction(1, 9000, 8000)], b: [compaction(5, 9000, 3000)] });
    expect(usage).toMatchObject({ usagePct: 25, displayUsagePct: 25, step: 2, updatedAt: 5, autocompactStatus: 'success' });
    expect(contextUsageFromProgress({ a: [compaction(1, 3000, 9000)] })).toBeUndefined();
    expect(contextUsageFromProgress({})).toBeUndefined();
  });

  it('unions artifacts by trimmed key, first wins, keyless dropped', () => {
    const artifact = (fields: Partial<ToolResultAttachment>): ToolResultAttachment => ({
      artifactKey: '', kind: 'file', previewable: false, ...fields,
    });
    const message: ChatMessageRecord = {
      id: 'a',
      role: 'assistant',
      content: '',
      artifacts: [artifact({ artifactKey: 'k1', label: 'own' }), artifact({ label: 'no key' })],
      toolInvocations: [{ artifacts: [artifact({ artifactKey: ' k1 ', label: 'dup' }), artifact({ artifactKey: 'k2' })] }],
    };
    const preview = { sourceType: 'local', pathOrUrl: '/p' };
    const out = collectMessageArtifacts(message, [{ type: 'tool', artifacts: [artifact({ artifactKey: 'k3', previewSource: preview })] }]);
    expect(out.map((a) => a.label ?? a.artifactKey)).toEqual(['own', 'k2', 'k3']);
  });
});
