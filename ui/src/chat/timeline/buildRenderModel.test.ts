import { describe, expect, it } from 'vitest';
import type { ProgressItem } from '../progress/types';
import { buildStreamRenderModel, resolveTextDisplay, segmentTimeline, type RenderModelInput } from './buildRenderModel';

const text = (t: string, step = 1): ProgressItem => ({ type: 'text_delta', text: t, step });
const tool = (id: string, fields: Partial<ProgressItem> = {}): ProgressItem => ({
  type: 'tool',
  toolCallId: id,
  toolName: 'web_search',
  status: 'completed',
  args: { query: 'q' },
  ...fields,
});

function build(history: ProgressItem[], extra: Partial<RenderModelInput> = {}) {
  return buildStreamRenderModel({
    progressHistory: history,
    fallbackText: '',
    finalText: '',
    finalTextMode: false,
    imageAssets: new Map(),
    groupTools: false,
    ...extra,
  });
}

const kinds = (history: ProgressItem[], extra: Partial<RenderModelInput> = {}) =>
  build(history, extra).timelineItems.map((i) => (i.kind === 'tool_group' ? `group:${i.toolCallIds.join(',')}` : i.kind === 'tool' ? `tool:${i.toolCallId}` : i.kind));

describe('buildStreamRenderModel', () => {
  it.each([
    ['text, tool, text keep their order', [text('Hello\n\n'), tool('a'), text('after')], {}, ['text', 'tool:a', 'text']],
    ['later entries of one call merge into one line', [tool('a', { status: 'executing', timestamp: 1 }), tool('a', { timestamp: 2 })], {}, ['tool:a']],
    ['replanned steps drop with their entries', [tool('a', { step: 2 }), { type: 'step_replanned', step: 2 }, tool('b', { step: 3 })], {}, ['tool:b']],
    ['an approval line comes before the call it guards', [tool('x', { toolName: 'exec' }), tool('approval::x', { toolName: 'approval' })], {}, ['tool:approval::x', 'tool:x']],
    ['the user tool shows no line', [tool('u', { toolName: 'user' })], {}, []],
    ['a compaction closes text and adds a divider', [text('a'), { type: 'context_compaction', step: 3, timestamp: 9 }, text('b')], {}, ['text', 'context_compaction', 'text']],
    ['fallback text fills an empty turn', [], { fallbackText: 'stored answer' }, ['text']],
    ['completed searches of one query group when grouping', [tool('a'), tool('b'), tool('c', { args: { query: 'other' } })], { groupTools: true }, ['group:a,b', 'tool:c']],
    ['a running search never groups', [tool('a'), tool('b', { status: 'executing' })], { groupTools: true }, ['tool:a', 'tool:b']],
  ] as const)('%s', (_name, history, extra, expected) => {
    expect(kinds(history as unknown as ProgressItem[], extra)).toEqual(expected);
  });

  it('hides a retryable malformed write whose file a later write produced', () => {
    const history: ProgressItem[] = [
      tool('bad', { toolName: 'files', status: 'failed', args: { action: 'write', path: '/w/a.md' }, result: { retryable: true, reason: 'missing_tool_arguments' } }),
      tool('good', { toolName: 'files', args: { action: 'write', path: '/w/a.md' }, result: { path: '/w/a.md' } }),
    ];
    expect(kinds(history)).toEqual(['tool:good', 'file']);
  });

  it('reconciles the streamed text with the final answer instead of repeating it', () => {
    const model = build([text('The answer is 42.')], { finalTextMode: true, finalText: 'The answer is 42.' });
    expect(model.textChunks.map((c) => c.text)).toEqual(['The answer is 42.']);
  });

  it('shows the chunks of one streamed text as one text on the first of them, a text of another step apart', () => {
    const model = build([text('para one\n\n## Heading\n\nstill')], { streaming: true });
    const { displayByItemId, hiddenItemIds } = resolveTextDisplay(model);
    const [first, ...rest] = model.timelineItems;
    expect(rest.length).toBeGreaterThan(0);
    expect([...hiddenItemIds]).toEqual(rest.map((item) => item.id));
    expect(displayByItemId.get(first.id)).toEqual({ text: 'para one\n\n## Heading\n\nstill', state: 'active' });
    const finished = build([text('para one\n\n## Heading\n\nstill')]);
    expect(resolveTextDisplay(finished).displayByItemId.get(first.id)).toEqual({ text: 'para one\n\n## Heading\n\nstill', state: 'stable' });
    const apart = build([text('step one', 1), text('step two', 2)], { streaming: true });
    expect(resolveTextDisplay(apart).hiddenItemIds.size).toBe(0);
  });

  it('counts the calls of an activity block with the latest status; a finished turn has no running step', () => {
    const history = [tool('a'), tool('b', { status: 'failed' }), text('x'), tool('c', { status: 'executing' })];
    const stats = (streaming: boolean) => {
      const model = build(history, { streaming });
      return segmentTimeline(model.timelineItems, model.toolMap).flatMap((s) => (s.kind === 'block' ? [s.block.stats] : []));
    };
    const first = { total: 2, running: 0, completed: 1, failed: 1, stopped: 0, latestStatus: 'failed' };
    expect(stats(true)).toEqual([first, { total: 1, running: 1, completed: 0, failed: 0, stopped: 0, latestStatus: 'running' }]);
    // A step whose end never came (a lost event, a run cut off by a restart) shows as stopped once the turn is over.
    expect(stats(false)).toEqual([first, { total: 1, running: 0, completed: 0, failed: 0, stopped: 1, latestStatus: 'stopped' }]);
    expect(history[3].status).toBe('executing');
  });

  it('keeps a python run, its approval that came after it and its chart in one finished block', () => {
    const chart = '/home/ada/work/chart.png';
    const run = { action: 'run', script: 'plot()' };
    const history: ProgressItem[] = [
      tool('py1', { toolName: 'python', status: 'executing', args: run, timestamp: 1 }),
      tool('approval::py1::python::run::script', { type: 'approval_resolved', toolName: 'approval', status: 'completed', result: { approved: true }, timestamp: 2 }),
      tool('py1', { toolName: 'python', status: 'completed', args: run, result: { success: true, output_files: [chart] }, artifacts: [{ artifactKey: chart, kind: 'file', pathOrUrl: chart, previewable: true }], timestamp: 3 }),
      text('Here is the chart.'),
    ];
    const model = build(history, { finalTextMode: true, finalText: 'Here is the chart.' });
    const segments = segmentTimeline(model.timelineItems, model.toolMap);
    const blocks = segments.flatMap((s) => (s.kind === 'block' ? [s.block.stats] : []));
    expect(blocks).toEqual([{ total: 1, running: 0, completed: 1, failed: 0, stopped: 0, latestStatus: 'completed' }]);
    expect(kinds(history).slice(0, 2)).toEqual(['tool:approval::py1::python::run::script', 'tool:py1']);
  });

  it.each([
    ['a settled approval', 'approval_resolved', 'completed', 'completed'],
    ['a refused approval', 'approval_resolved', 'failed', 'failed'],
    ['an approval still asked', 'approval_required', undefined, 'running'],
  ] as const)('a block of approvals alone shows %s as it is', (_name, type, status, shown) => {
    const model = build([tool('approval::gone::exec::run', { type, toolName: 'approval', status })], { streaming: true });
    const blocks = segmentTimeline(model.timelineItems, model.toolMap).flatMap((s) => (s.kind === 'block' ? [s.block.stats] : []));
    expect(blocks.map((b) => [b.total, b.latestStatus])).toEqual([[0, shown]]);
  });

  it('counts a refused command with its approval as one stopped call', () => {
    const run = { action: 'run', command: 'sh' };
    const model = build([
      tool('call_no', { toolName: 'exec', args: run, result: { action: 'run', status: 'rejected', success: false } }),
      tool('approval::call_no::exec::run', { type: 'approval_resolved', toolName: 'approval', result: { approved: false } }),
    ]);
    const blocks = segmentTimeline(model.timelineItems, model.toolMap).flatMap((s) => (s.kind === 'block' ? [s.block.stats] : []));
    expect(blocks).toEqual([{ total: 1, running: 0, completed: 0, failed: 0, stopped: 1, latestStatus: 'stopped' }]);
  });
});

describe('skill operations in the timeline', () => {
  const skills = (id: string, status: string, args: Record<string, unknown>, result?: unknown): ProgressItem => ({
    type: 'tool', toolName: 'skills', toolCallId: id, status, args, ...(result === undefined ? {} : { result }),
  });
  const history: ProgressItem[] = [
    text('Let me write the skill.\n\n'),
    skills('c1', 'executing', { action: 'create', name: 'pdf-tools', operation_id: 'op-1', attempt_id: 'a1' }),
    skills('c1::writing', 'executing', { action: 'create', name: 'pdf-tools', operation_id: 'op-1', attempt_id: 'a1', phase: 'writing' }),
    tool('s1'),
    skills('c1', 'completed', { action: 'create', name: 'pdf-tools', operation_id: 'op-1', attempt_id: 'a1' }, {
      path: '/home/ada/skills/pdf-tools',
      applied_text_paths: ['SKILL.md', 'assets/logo.png', 'scripts/run.py', 'SKILL.md'],
    }),
    text('Done.'),
  ];

  it('shows one line per operation where it starts, with chips for its output and written files but no images', () => {
    const model = build(history);
    expect(model.timelineItems.map((i) => (i.kind === 'tool' ? `tool:${i.toolCallId}` : i.kind === 'file' ? `file:${i.path}` : i.kind))).toEqual([
      'text',
      'tool:skill-operation::op-1',
      'file:/home/ada/skills/pdf-tools',
      'file:/home/ada/skills/pdf-tools/SKILL.md',
      'file:/home/ada/skills/pdf-tools/scripts/run.py',
      'tool:s1',
      'text',
    ]);
    expect(model.toolMap['skill-operation::op-1']).toMatchObject({ toolName: 'skills', status: 'completed', args: { presentation_role: 'receipt' } });
  });

  it('shows no files while the operation is still running', () => {
    expect(kinds(history.slice(0, 4))).toEqual(['text', 'tool:skill-operation::op-1', 'tool:s1']);
  });

  it('keeps the approval of a covered call on its own line', () => {
    const withApproval = [...history.slice(0, 2), tool('approval::c1', { toolName: 'approval', status: 'completed', args: {} })];
    expect(kinds(withApproval)).toEqual(['text', 'tool:skill-operation::op-1', 'tool:approval::c1']);
  });
});
