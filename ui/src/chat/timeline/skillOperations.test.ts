import { describe, expect, it } from 'vitest';
import type { ProgressItem } from '../progress/types';
import {
  buildSkillOperationDisplayProgress,
  buildSkillOperationSnapshots,
  extractSkillMutationReceiptPaths,
  type SkillOperationSnapshot,
} from './skillOperations';

const skills = (toolCallId: string, status: string, timestamp: number, args: Record<string, unknown>, result?: unknown): ProgressItem => ({
  type: 'tool',
  toolName: 'skills',
  toolCallId,
  status,
  timestamp,
  step: 2,
  args,
  ...(result === undefined ? {} : { result }),
});

// A create authored by the model: the first attempt fails validation, the retry writes the files.
const createWithRetry: ProgressItem[] = [
  skills('call_a', 'executing', 1000, { action: 'create', name: 'pdf-tools', progress_origin: 'authoring', attempt_id: 'att-1' }),
  skills('call_a::prepare_write', 'executing', 1100, { action: 'create', name: 'pdf-tools', phase: 'prepare_write', attempt_id: 'att-1', operation_id: 'op-7' }),
  skills('call_a', 'failed', 1200, { action: 'create', name: 'pdf-tools', attempt_id: 'att-1', operation_id: 'op-7' }, { error: 'SKILL.md missing front matter' }),
  skills('call_b::writing', 'executing', 1300, { action: 'create', name: 'pdf-tools', phase: 'writing', attempt_id: 'att-2', operation_id: 'op-7' }, { current_file: 'SKILL.md' }),
  skills('call_b', 'completed', 1400, { action: 'create', name: 'pdf-tools', attempt_id: 'att-2', operation_id: 'op-7' }, {
    path: '/home/ada/.ostrel/skills/pdf-tools',
    applied_text_paths: ['SKILL.md', 'scripts/extract.py'],
  }),
];

// A package install without explicit ids: the operation is named after its package.
const install: ProgressItem[] = [
  skills('inst_1::prepare_install', 'executing', 10, { action: 'install', package_ref: 'acme/pdf@1.2.0', phase: 'prepare_install' }),
  skills('inst_1::installing', 'executing', 20, { action: 'install', package_ref: 'acme/pdf@1.2.0', phase: 'installing' }),
  skills('inst_1', 'completed', 30, { action: 'install', package_ref: 'acme/pdf@1.2.0' }, { path: 'C:\\Users\\ada\\skills\\pdf' }),
];

const pick = (s: SkillOperationSnapshot) => ({
  operationId: s.operationId,
  operationKind: s.operationKind,
  sourceMode: s.sourceMode,
  status: s.status,
  anchorIndex: s.anchorIndex,
  currentAttemptId: s.currentAttemptId,
  attemptSeq: s.attemptSeq,
  retryCount: s.retryCount,
  attempts: s.attempts.map((a) => `${a.attemptId}#${a.attemptSeq}:${a.status}`),
  artifacts: s.artifacts,
  toolCallIds: s.toolCallIds,
});

describe('buildSkillOperationSnapshots', () => {
  it('folds a create with a failed attempt and its retry into one operation', () => {
    const [op, ...rest] = buildSkillOperationSnapshots(createWithRetry);
    expect(rest).toEqual([]);
    expect(pick(op)).toEqual({
      operationId: 'op-7',
      operationKind: 'create',
      sourceMode: 'scratch',
      status: 'completed',
      anchorIndex: 0,
      currentAttemptId: 'att-2',
      attemptSeq: 2,
      retryCount: 1,
      attempts: ['att-1#1:failed', 'att-2#2:completed'],
      artifacts: ['/home/ada/.ostrel/skills/pdf-tools/SKILL.md', '/home/ada/.ostrel/skills/pdf-tools/scripts/extract.py'],
      toolCallIds: ['call_a', 'call_a::prepare_write', 'call_b::writing', 'call_b'],
    });
    expect(op.receipt).toBe(createWithRetry[4]);
    expect(op.currentStage).toBe('writing');
  });

  it('names an install after its package and uses the call id as attempt', () => {
    const [op] = buildSkillOperationSnapshots(install);
    expect(pick(op)).toMatchObject({
      operationId: 'skill-op::package::install:acme/pdf@1.2.0',
      sourceMode: 'package',
      status: 'completed',
      attempts: ['inst_1#1:completed'],
      retryCount: 0,
      artifacts: ['C:\\Users\\ada\\skills\\pdf'],
    });
    expect(op.currentPhaseFamily).toBe('package');
  });

  it.each([
    ['an explicit operation id', { action: 'update', operation_id: 'op-1', name: 'x' }, 'op-1'],
    ['an attempt id', { action: 'create', attempt_id: 'att-9', name: 'x' }, 'skill-op::attempt::att-9'],
    ['a mutation key', { action: 'update', mutation_key: 'mk-3', name: 'x' }, 'skill-op::mk-3'],
    ['an update of a user skill', { action: 'update', name: 'notes' }, 'skill-op::user_skill::update:notes'],
    ['a fork of an official skill', { operation_kind: 'create', target_name: 'docx', from_official: true }, 'skill-op::official_fork::create:docx'],
    ['a given source mode', { action: 'create', skill: 'y', source_mode: 'template' }, 'skill-op::template::create:y'],
    ['an authoring entry without kind counts as create', { progress_origin: 'authoring', name: 'z' }, 'skill-op::scratch::create:z'],
  ])('operation id from %s', (_name, args, expected) => {
    const ops = buildSkillOperationSnapshots([skills('c1', 'executing', 5, args)]);
    expect(ops.map((o) => o.operationId)).toEqual([expected]);
  });

  it('forms no operation for other skills actions or entries without any id', () => {
    const entries = [
      skills('l1', 'completed', 1, { action: 'load', name: 'pdf-tools' }),
      skills('c1', 'executing', 2, { action: 'create' }),
      { ...skills('w1', 'completed', 3, { action: 'create', name: 'x' }), toolName: 'files' },
    ];
    expect(buildSkillOperationSnapshots(entries)).toEqual([]);
  });

  it('lets an attempt that another entry ties to an operation join that operation', () => {
    const entries = [
      skills('c1', 'executing', 1, { action: 'create', name: 'a', attempt_id: 'att-x' }),
      skills('c2', 'executing', 2, { action: 'create', name: 'b' }),
      skills('c1::validating', 'executing', 3, { action: 'create', phase: 'validating', attempt_id: 'att-x', operation_id: 'op-main' }),
    ];
    const ops = buildSkillOperationSnapshots(entries);
    expect(ops.map((o) => [o.operationId, o.anchorIndex, o.toolCallIds])).toEqual([
      ['op-main', 0, ['c1', 'c1::validating']],
      ['skill-op::scratch::create:b', 1, ['c2']],
    ]);
  });

  it('numbers attempts by their given sequence, else after the largest known', () => {
    const entries = [
      skills('c1', 'failed', 1, { action: 'create', operation_id: 'op', attempt_id: 'a1', attempt_seq: 3 }),
      skills('c2', 'failed', 2, { action: 'create', operation_id: 'op', attempt_id: 'a2' }),
      skills('c1::x', 'executing', 3, { action: 'create', operation_id: 'op', attempt_id: 'a1', attempt_seq: 9, phase: 'writing' }),
    ];
    const [op] = buildSkillOperationSnapshots(entries);
    expect(op.attempts.map((a) => [a.attemptId, a.attemptSeq])).toEqual([['a1', 3], ['a2', 4]]);
    expect([op.currentAttemptId, op.attemptSeq, op.retryCount]).toEqual(['a1', 3, 1]);
  });

  it('keeps the latest phased stage as current progress, not a later stage without phase', () => {
    const entries = [
      skills('i1::installing', 'executing', 1, { action: 'install', package_ref: 'p', phase: 'installing' }),
      skills('i1', 'executing', 2, { action: 'install', package_ref: 'p' }),
    ];
    const [op] = buildSkillOperationSnapshots(entries);
    expect(op.currentProgress).toBe(entries[0]);
    expect(op.currentStage).toBe('installing');
  });

  it('orders operations by the index of their first entry', () => {
    const entries = [
      skills('b', 'executing', 50, { action: 'update', name: 'second', attempt_id: 'late' }),
      skills('a', 'executing', 10, { action: 'update', name: 'first' }),
      skills('b', 'completed', 60, { action: 'update', name: 'second', attempt_id: 'late' }),
    ];
    expect(buildSkillOperationSnapshots(entries).map((o) => o.skillName)).toEqual(['second', 'first']);
  });
});

describe('buildSkillOperationDisplayProgress', () => {
  it('shows a finished operation from its receipt with the operation fields', () => {
    const display = buildSkillOperationDisplayProgress(buildSkillOperationSnapshots(createWithRetry)[0]);
    expect(display).toMatchObject({
      toolName: 'skills',
      toolCallId: 'skill-operation::op-7',
      status: 'completed',
      result: createWithRetry[4].result,
      args: {
        action: 'create',
        operation_kind: 'create',
        operation_id: 'op-7',
        source_mode: 'scratch',
        phase_family: 'mutation',
        presentation_role: 'receipt',
        attempt_id: 'att-2',
        attempt_seq: 2,
        name: 'pdf-tools',
        skill: 'pdf-tools',
        retry_count: 1,
      },
    });
    expect(display?.args).not.toHaveProperty('progress_origin');
  });

  it('shows a running authoring operation as an authoring stage', () => {
    const [op] = buildSkillOperationSnapshots(createWithRetry.slice(0, 1));
    expect(buildSkillOperationDisplayProgress(op)).toMatchObject({
      status: 'executing',
      args: { presentation_role: 'stage', phase_family: 'authoring', progress_origin: 'authoring', phase: 'authoring', attempt_seq: 1 },
    });
  });

  it('shows a running install from its current stage', () => {
    const [op] = buildSkillOperationSnapshots(install.slice(0, 2));
    expect(buildSkillOperationDisplayProgress(op)).toMatchObject({
      status: 'executing',
      args: { phase: 'installing', presentation_role: 'stage', phase_family: 'package', package_ref: 'acme/pdf@1.2.0' },
    });
  });

  it('has nothing to show for an operation of artifact entries only', () => {
    const [op] = buildSkillOperationSnapshots([skills('c', 'completed', 1, { action: 'create', name: 'x', presentation_role: 'artifact' })]);
    expect(buildSkillOperationDisplayProgress(op)).toBeNull();
  });
});

describe('extractSkillMutationReceiptPaths', () => {
  it.each([
    ['artifacts, relative ones under the base', { path: '/s/pdf/', artifacts: ['SKILL.md', './scripts/a.py', '/tmp/log.txt'] }, 'create', ['/s/pdf/SKILL.md', '/s/pdf/scripts/a.py', '/tmp/log.txt']],
    ['a backslash base joins with backslashes', { path: 'C:\\skills\\pdf', artifacts: ['scripts/a.py', 'D:\\out\\b.md', '\\\\srv\\share\\c.md'] }, 'update', ['C:\\skills\\pdf\\scripts\\a.py', 'D:\\out\\b.md', '\\\\srv\\share\\c.md']],
    ['relative artifacts without a base are dropped', { artifacts: ['SKILL.md', '/abs/x.md', '', 7] }, 'create', ['/abs/x.md']],
    ['duplicates are dropped', { path: '/s', artifacts: ['a.md', '/s/a.md', 'a.md'] }, 'create', ['/s/a.md']],
    ['artifacts win over applied paths', { path: '/s', artifacts: ['a.md'], applied_text_paths: ['b.md'] }, 'create', ['/s/a.md']],
    ['an install gives its path', { path: '/skills/pdf' }, 'install', ['/skills/pdf']],
    ['an install without path gives nothing', {}, 'install', []],
    ['a create gives its applied paths', { path: '/s', applied_text_paths: ['SKILL.md'], changed_paths: ['other.md'] }, 'create', ['/s/SKILL.md']],
    ['an update falls back to the changed paths', { path: '/s', applied_text_paths: [], changed_paths: ['x.md', 'x.md'] }, 'update', ['/s/x.md']],
    ['the action may come from the result', { action: 'install', path: '/p' }, undefined, ['/p']],
    ['other actions give nothing', { path: '/s', applied_text_paths: ['a.md'] }, 'load', []],
    ['a result that is no record gives nothing', 'done', 'create', []],
  ])('%s', (_name, result, action, expected) => {
    expect(extractSkillMutationReceiptPaths(result, action)).toEqual(expected);
  });
});
