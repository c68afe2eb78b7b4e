import { describe, expect, it, vi } from 'vitest';
import { createSchedulerApi, type SchedulerCreateTaskRequest } from './schedulerApi';

const task = (over: Record<string, unknown> = {}) => ({
  id: 'task-1', name: 'Digest', prompt: 'Summarise', schedule: { kind: 'daily', hour: 9, minute: 0 }, enabled: true,
  created_at: '2026-12-01T00:00:00Z', updated_at: '2026-12-01T00:00:00Z', ...over,
});

function api(reply: unknown = task(), inShell = true) {
  const invoke = vi.fn(async (_command: string, _args?: Record<string, unknown>) => reply);
  return { invoke, api: createSchedulerApi(invoke as never, () => inShell) };
}

const create = (schedule: unknown, over: Partial<SchedulerCreateTaskRequest> = {}) =>
  ({ name: 'Digest', prompt: 'Summarise', schedule, ...over }) as SchedulerCreateTaskRequest;

describe('the scheduler command wrappers', () => {
  it.each([
    ['a weekly schedule without weekdays', { kind: 'weekly', hour: 9, minute: 0 },
      'Invalid scheduler create request: schedule.weekdays: weekdays must not be empty for weekly schedule'],
    ['a weekly schedule with an empty list', { kind: 'weekly', hour: 9, minute: 0, weekdays: [] },
      'Invalid scheduler create request: schedule.weekdays: weekdays must not be empty for weekly schedule'],
    ['a daily schedule without an hour', { kind: 'daily', minute: 5 },
      'Invalid scheduler create request: schedule.hour: hour is required for daily schedule'],
    ['an hour out of range', { kind: 'daily', hour: 24, minute: 0 }, /^Invalid scheduler create request: schedule\.hour: /],
    ['a weekday out of range', { kind: 'weekly', hour: 1, minute: 0, weekdays: [7] }, /^Invalid scheduler create request: schedule\.weekdays\.0: /],
    ['an unknown kind', { kind: 'monthly', hour: 1, minute: 0 }, /^Invalid scheduler create request: schedule\.kind: /],
  ])('refuses %s before sending', async (_case, schedule, message) => {
    const { invoke, api: scheduler } = api();
    await expect(scheduler.createTask(create(schedule))).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    [{ kind: 'hourly', hour: 4, minute: 30, weekdays: [1] }, { kind: 'hourly', minute: 30 }],
    [{ kind: 'daily', hour: 4, minute: 30, weekdays: [1] }, { kind: 'daily', hour: 4, minute: 30 }],
    [{ kind: 'weekly', hour: 4, minute: 30, weekdays: [5, 1, 5, 0] }, { kind: 'weekly', hour: 4, minute: 30, weekdays: [0, 1, 5] }],
  ])('sends the normalised form of %j', async (schedule, sent) => {
    const { invoke, api: scheduler } = api();
    await scheduler.createTask(create(schedule, { id: '  ', one_time_at: ' ', created_via: ' panel ', enabled: true }));
    expect(invoke).toHaveBeenCalledWith('scheduler_create_task', {
      request: { name: 'Digest', prompt: 'Summarise', schedule: sent, enabled: true, created_via: 'panel' },
    });
  });

  it('names the field of a blank text and trims ids', async () => {
    const { invoke, api: scheduler } = api();
    await expect(scheduler.createTask(create({ kind: 'hourly', minute: 0 }, { name: '  ' }))).rejects.toThrow(
      'Invalid scheduler create request.name: must not be empty');
    await expect(scheduler.updateTask({ id: 'task-1', prompt: ' ' })).rejects.toThrow('Invalid scheduler update request.prompt: must not be empty');
    await expect(scheduler.updateTask({ id: ' ' })).rejects.toThrow('Invalid scheduler update request.id: must not be empty');
    await expect(scheduler.deleteTask(' ')).rejects.toThrow('Invalid scheduler delete taskId: must not be empty');
    await expect(scheduler.setEnabled('', true)).rejects.toThrow('Invalid scheduler set-enabled taskId: must not be empty');
    await expect(scheduler.runNow('')).rejects.toThrow('Invalid scheduler run-now taskId: must not be empty');
    await expect(scheduler.ackTrigger(' ')).rejects.toThrow('Invalid scheduler ack runId: must not be empty');
    await expect(scheduler.markRunStarted({ task_id: 't', run_id: 'r', request_id: ' ' })).rejects.toThrow(
      'Invalid scheduler mark-run-started request.request_id: must not be empty');
    await expect(scheduler.finishRun({ task_id: 't', run_id: 'r', status: '' })).rejects.toThrow(
      'Invalid scheduler finish-run request.status: must not be empty');
    expect(invoke).not.toHaveBeenCalled();

    await scheduler.setEnabled(' task-1 ', false);
    expect(invoke).toHaveBeenLastCalledWith('scheduler_set_enabled', { taskId: 'task-1', enabled: false });
    await scheduler.updateTask({ id: ' task-1 ', name: ' New ' });
    expect(invoke).toHaveBeenLastCalledWith('scheduler_update_task', { request: { id: 'task-1', name: 'New' } });
    await scheduler.finishRun({ task_id: ' t ', run_id: 'r', status: 'failed', error: ' ' });
    expect(invoke).toHaveBeenLastCalledWith('scheduler_finish_run', { request: { task_id: 't', run_id: 'r', status: 'failed' } });
  });

  it('reads the optional texts of a task as a string, null or nothing', async () => {
    const { api: scheduler } = api([
      task({ last_run_status: ' completed ', last_run_at: null, one_time_at: '', armed_at: '2026-12-01T00:00:00Z' }),
      task({ id: 'task-2', schedule: { kind: 'hourly', hour: null, minute: 15, weekdays: null } }),
    ]);
    const [first, second] = await scheduler.listTasks();
    expect(first.last_run_status).toBe('completed');
    expect(first).not.toHaveProperty('armed_at');
    expect(first.last_run_at).toBeUndefined();
    expect(first.one_time_at).toBeUndefined();
    expect(second.schedule).toEqual({ kind: 'hourly', minute: 15 });
  });

  it('fails a reply that does not have the record shape with its label', async () => {
    await expect(api([task({ enabled: 'yes' })]).api.listTasks()).rejects.toThrow(/^Invalid scheduled task list: 0\.enabled: /);
    await expect(api(task({ last_run_status: 3 })).api.setEnabled('task-1', true)).rejects.toThrow(/^Invalid scheduled task: last_run_status: /);
    await expect(api([{ run_id: 'r' }]).api.listPendingTriggers()).rejects.toThrow(/^Invalid scheduler trigger payload list: 0\.task_id: /);
    await expect(api({ run_id: 'r' }).api.runNow('task-1')).rejects.toThrow(/^Invalid scheduler trigger payload: task_id: /);
    expect(await api(null).api.runNow('task-1')).toBeNull();
  });

  it('answers empty lists outside the desktop shell and refuses every change there', async () => {
    const { invoke, api: scheduler } = api(task(), false);
    expect(await scheduler.listTasks()).toEqual([]);
    expect(await scheduler.listPendingTriggers()).toEqual([]);
    await expect(scheduler.runNow('task-1')).rejects.toThrow('Automations is only available in the desktop app.');
    await expect(scheduler.createTask(create({ kind: 'hourly', minute: 0 }))).rejects.toThrow('Automations is only available in the desktop app.');
    await expect(scheduler.finishRun({ task_id: 't', run_id: 'r', status: 'completed' })).rejects.toThrow(
      'Automations is only available in the desktop app.');
    expect(invoke).not.toHaveBeenCalled();
  });
});
