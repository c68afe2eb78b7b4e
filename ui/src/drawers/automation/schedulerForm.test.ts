// Local times are read in a fixed zone nine hours ahead of UTC.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { SchedulerTask } from './schedulerApi';
import { initialForm, planSave, previewText, scheduleFromForm, toggledWeekdays, type SchedulerForm } from './schedulerForm';
import { activeTasks, finishedTasks } from './schedulerTasks';
import { lastRunText, scheduleText, taskScheduleText, taskStatusText } from './schedulerTexts';

beforeAll(() => void vi.stubEnv('TZ', 'Asia/Tokyo'));
afterAll(() => void vi.unstubAllEnvs());

// 2026-12-28 10:05:30 in Tokyo.
const NOW = Date.UTC(2026, 11, 28, 1, 5, 30);

const form = (over: Partial<SchedulerForm> = {}): SchedulerForm => ({ ...initialForm(NOW), name: 'Digest', prompt: 'Summarise', ...over });

const task = (over: Partial<SchedulerTask> = {}): SchedulerTask => ({
  id: 'task-1', name: 'Digest', prompt: 'Summarise', schedule: { kind: 'daily', hour: 9, minute: 0 }, enabled: true,
  created_at: '2026-12-01T00:00:00Z', updated_at: '2026-12-01T00:00:00Z', ...over,
});

describe('the schedule editor', () => {
  it('starts daily at 9:00 on Monday, with a one-time moment ten minutes ahead without seconds', () => {
    const start = initialForm(NOW);
    expect(start).toMatchObject({ editingId: null, frequency: 'daily', hourText: '9', minuteText: '0', weekdays: [1] });
    expect(start.onceAt).toBe('2026-12-28T10:15');
  });

  it.each([
    [{ hourText: '25', minuteText: '7' }, { kind: 'daily', hour: 23, minute: 7 }],
    [{ hourText: '6', minuteText: '' }, { kind: 'daily', hour: 6, minute: 0 }],
    [{ hourText: 'x', minuteText: '99' }, { kind: 'daily', hour: 9, minute: 59 }],
    [{ hourText: '-4', minuteText: '-1' }, { kind: 'daily', hour: 0, minute: 0 }],
    [{ frequency: 'hourly' as const, hourText: '3', minuteText: '45' }, { kind: 'hourly', minute: 45 }],
    [{ frequency: 'weekly' as const, weekdays: [] }, { kind: 'weekly', hour: 9, minute: 0, weekdays: [1] }],
    [{ frequency: 'weekly' as const, weekdays: [0, 3] }, { kind: 'weekly', hour: 9, minute: 0, weekdays: [0, 3] }],
  ])('builds the schedule of %j', (fields, schedule) => {
    expect(scheduleFromForm(form(fields))).toEqual({ schedule });
  });

  it('builds "once" as a daily schedule at the local time with the moment in UTC', () => {
    expect(scheduleFromForm(form({ frequency: 'once', onceAt: '2026-12-29T08:30' }))).toEqual({
      schedule: { kind: 'daily', hour: 8, minute: 30 },
      oneTimeAt: '2026-12-28T23:30:00Z',
    });
    // An unreadable moment falls back to the fields.
    expect(scheduleFromForm(form({ frequency: 'once', onceAt: '2026-02-30T08:30', hourText: '7' }))).toEqual({
      schedule: { kind: 'daily', hour: 7, minute: 0 },
    });
  });

  it('keeps the weekday chips sorted and never empty', () => {
    expect(toggledWeekdays(toggledWeekdays([1], 0), 1)).toEqual([0]);
    expect(toggledWeekdays([1], 0)).toEqual([0, 1]);
    expect(toggledWeekdays([1], 1)).toEqual([1]);
    expect(toggledWeekdays([0, 1, 5], 1)).toEqual([0, 5]);
  });

  it.each([
    ['a blank name', form({ name: '  ' }), 'automation.msg.required'],
    ['a blank prompt', form({ prompt: '\n' }), 'automation.msg.required'],
    ['"Once" while editing', form({ editingId: 'task-1', frequency: 'once' }), 'automation.msg.noOnceEdit'],
    ['an unreadable moment', form({ frequency: 'once', onceAt: '' }), 'automation.msg.pickOnce'],
    ['the current minute', form({ frequency: 'once', onceAt: '2026-12-28T10:05' }), 'automation.msg.onceFuture'],
    ['a past moment', form({ frequency: 'once', onceAt: '2026-12-27T10:05' }), 'automation.msg.onceFuture'],
  ])('refuses to save %s before any call', (_case, given, messageKey) => {
    expect(planSave(given, NOW)).toEqual({ kind: 'refused', messageKey });
  });

  it('saves a new task enabled, the default one-time moment included, and an edit with its id', () => {
    expect(planSave(form({ frequency: 'once', name: ' Digest ' }), NOW)).toEqual({
      kind: 'create',
      request: { name: 'Digest', prompt: 'Summarise', schedule: { kind: 'daily', hour: 10, minute: 15 }, enabled: true, one_time_at: '2026-12-28T01:15:00Z' },
    });
    expect(planSave(form({ editingId: 'task-1', frequency: 'hourly', minuteText: '5' }), NOW)).toEqual({
      kind: 'update', request: { id: 'task-1', name: 'Digest', prompt: 'Summarise', schedule: { kind: 'hourly', minute: 5 } },
    });
  });
});

describe('the task texts and classes', () => {
  it.each([
    ['en', { kind: 'hourly', minute: 5 }, 'Hourly at :05'],
    ['en', { kind: 'daily', hour: 9, minute: 0 }, 'Daily 09:00'],
    ['en', { kind: 'weekly', hour: 18, minute: 30, weekdays: [5, 1] }, 'Weekly Fri, Mon 18:30'],
    ['en', { kind: 'weekly', hour: 7, minute: 0, weekdays: [] }, 'Weekly Mon 07:00'],
    ['zh', { kind: 'hourly', minute: 5 }, '每小时第 05 分'],
    ['zh', { kind: 'daily', hour: 9, minute: 0 }, '每天 09:00'],
    ['zh', { kind: 'weekly', hour: 18, minute: 30, weekdays: [0, 6] }, '每周 周日、周六 18:30'],
    ['ja', { kind: 'hourly', minute: 5 }, '毎時 05 分'],
    ['ja', { kind: 'daily', hour: 9, minute: 0 }, '毎日 09:00'],
    ['ja', { kind: 'weekly', hour: 18, minute: 30, weekdays: [1, 3] }, '毎週 月、水 18:30'],
  ] as const)('in %s writes %j as "%s"', (lang, schedule, text) => {
    expect(scheduleText(schedule as never, lang)).toBe(text);
  });

  it('writes a one-time task, the preview and the last run in local time', () => {
    const local = new Date(Date.UTC(2026, 11, 28, 23, 30)).toLocaleString('en-US');
    expect(local).toContain('12/29/2026');
    expect(taskScheduleText(task({ one_time_at: '2026-12-28T23:30:00Z' }), 'en')).toBe(`One-time ${local}`);
    expect(taskScheduleText(task({ one_time_at: 'soon' }), 'en')).toBe('One-time soon');
    expect(previewText(form({ frequency: 'once', onceAt: '2026-12-29T08:30' }), 'en')).toBe(`One-time ${local}`);
    expect(previewText(form({ frequency: 'once', onceAt: '' }), 'en')).toBe('One-time (select date and time)');
    expect(previewText(form({ frequency: 'weekly', weekdays: [0, 1] }), 'en')).toBe('Weekly Sun, Mon 09:00');
    expect(lastRunText(task({ last_run_status: 'completed', last_run_at: '2026-12-28T23:30:00Z' }), 'en')).toBe(`Last run: completed · ${local}`);
    expect(lastRunText(task({ last_run_status: 'failed' }), 'zh')).toBe('上次运行：失败');
    expect(lastRunText(task({ last_run_status: 'ignored_not_due' }), 'ja')).toBe('前回の実行：スキップ（まだ予定時刻前でした）');
    expect(lastRunText(task({ last_run_status: 'ignored_not_due' }), 'en')).toBe('Last run: skipped (not due yet)');
    // A state the page does not know is shown as it came.
    expect(lastRunText(task({ last_run_status: 'paused_by_host' }), 'zh')).toBe('上次运行：paused_by_host');
    expect(lastRunText(task({ last_run_at: '2026-12-28T23:30:00Z' }), 'en')).toBeNull();
  });

  it.each([
    ['an enabled one-time task', { one_time_at: '2026-12-01T00:00:00Z', enabled: true }, 'active', 'Status: enabled'],
    ['a disabled one-time task that ran', { one_time_at: '2026-12-30T00:00:00Z', enabled: false, last_run_status: 'completed' }, 'finished', 'Status: completed (one-time)'],
    ['an ignored run with a future moment', { one_time_at: '2026-12-30T00:00:00Z', enabled: false, last_run_status: 'ignored_disabled' }, 'active', 'Status: disabled'],
    ['an ignored run with a past moment', { one_time_at: '2026-12-01T00:00:00Z', enabled: false, last_run_status: 'ignored_disabled' }, 'finished', 'Status: expired (one-time)'],
    ['a disabled past one-time task that never ran', { one_time_at: '2026-12-01T00:00:00Z', enabled: false }, 'finished', 'Status: expired (one-time)'],
    ['a disabled daily task', { enabled: false, last_run_status: 'completed' }, 'active', 'Status: disabled'],
  ])('puts %s among the %s tasks', (_case, over, group, status) => {
    const one = task(over as Partial<SchedulerTask>);
    expect(activeTasks([one], NOW).length === 1 ? 'active' : 'finished').toBe(group);
    expect(finishedTasks([one], NOW)).toHaveLength(group === 'finished' ? 1 : 0);
    expect(taskStatusText(one, NOW, 'en')).toBe(status);
  });
});
