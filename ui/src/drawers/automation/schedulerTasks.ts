// What the drawer and the Automations entry read from a task: its class
// (one-time, past, completed, finished, active) and whether two lists match.
import type { ScheduleSpec, SchedulerTask } from './schedulerApi';

export const isOneTimeTask = (task: SchedulerTask): boolean => Boolean(task.one_time_at);

/** A one-time task whose moment parses and is not later than `now`. */
export function isPastOneTimeTask(task: SchedulerTask, now: number): boolean {
  if (!task.one_time_at) return false;
  const at = Date.parse(task.one_time_at);
  return Number.isFinite(at) && at <= now;
}

/** A disabled one-time task that ran; a run the core ignored ("ignored_...") does not count. */
export function isCompletedOneTimeTask(task: SchedulerTask): boolean {
  const status = task.last_run_status;
  return isOneTimeTask(task) && !task.enabled && Boolean(status) && !status!.startsWith('ignored_');
}

export function isFinishedTask(task: SchedulerTask, now: number): boolean {
  return isOneTimeTask(task) && !task.enabled && (isCompletedOneTimeTask(task) || isPastOneTimeTask(task, now));
}

export const activeTasks = (tasks: readonly SchedulerTask[], now: number) => tasks.filter((task) => !isFinishedTask(task, now));
export const finishedTasks = (tasks: readonly SchedulerTask[], now: number) => tasks.filter((task) => isFinishedTask(task, now));

const sameSchedule = (a: ScheduleSpec, b: ScheduleSpec) =>
  a.kind === b.kind && a.hour === b.hour && a.minute === b.minute &&
  (a.weekdays ?? []).length === (b.weekdays ?? []).length && (a.weekdays ?? []).every((day, i) => day === b.weekdays![i]) &&
  (a.weekdays === undefined) === (b.weekdays === undefined);

const TASK_FIELDS = ['id', 'name', 'prompt', 'enabled', 'created_at', 'updated_at', 'one_time_at', 'created_via', 'last_run_at', 'last_run_status'] as const;

/** Two lists with the same tasks in the same order, field by field. */
export function sameTaskList(a: readonly SchedulerTask[], b: readonly SchedulerTask[]): boolean {
  return a.length === b.length &&
    a.every((task, i) => TASK_FIELDS.every((key) => task[key] === b[i][key]) && sameSchedule(task.schedule, b[i].schedule));
}
