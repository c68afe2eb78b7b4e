// What the drawer and the Automations entry read from a task: its class
// (one-time, past, completed, finished, active) and its texts.
import { UI_LANGUAGE_LOCALES } from '../../frame/language';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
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

const two = (value: number | undefined) => String(value ?? 0).padStart(2, '0');

/** The local date and time in the interface's locale; a value that does not parse is shown as it is. */
export function localDateTimeText(value: string, lang: UiLanguage): string {
  const time = Date.parse(value);
  if (!Number.isFinite(time)) return value;
  return new Date(time).toLocaleString(UI_LANGUAGE_LOCALES[lang]);
}

export function scheduleText(schedule: ScheduleSpec, lang: UiLanguage): string {
  const hh = two(schedule.hour);
  const mm = two(schedule.minute);
  if (schedule.kind === 'hourly') return t('automation.schedule.hourly', lang, { mm });
  if (schedule.kind === 'daily') return t('automation.schedule.daily', lang, { hh, mm });
  const known = (schedule.weekdays ?? []).filter((day) => Number.isInteger(day) && day >= 0 && day <= 6);
  const days = (known.length ? known : [1]).map((day) => t(`automation.day.${day}`, lang)).join(t('automation.schedule.daySeparator', lang));
  return t('automation.schedule.weekly', lang, { days, hh, mm });
}

export function taskScheduleText(task: SchedulerTask, lang: UiLanguage): string {
  if (task.one_time_at) return t('automation.schedule.oneTime', lang, { when: localDateTimeText(task.one_time_at, lang) });
  return scheduleText(task.schedule, lang);
}

/** "Last run: <status>" with " · " and the local time when known; null without a status. */
export function lastRunText(task: SchedulerTask, lang: UiLanguage): string | null {
  if (!task.last_run_status) return null;
  const text = t('automation.lastRun', lang, { status: task.last_run_status });
  return task.last_run_at ? `${text} · ${localDateTimeText(task.last_run_at, lang)}` : text;
}

export function taskStatusText(task: SchedulerTask, now: number, lang: UiLanguage): string {
  if (isFinishedTask(task, now)) return t(isCompletedOneTimeTask(task) ? 'automation.status.completed' : 'automation.status.expired', lang);
  return t(task.enabled ? 'automation.status.enabled' : 'automation.status.disabled', lang);
}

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
