// The texts the drawer shows for a task: its schedule, its last run and its status.
import { UI_LANGUAGE_LOCALES } from '../../frame/language';
import { catalogue, t } from '../../i18n/catalogue';
import '../../i18n/entries/automation';
import type { UiLanguage } from '../../i18n/types';
import type { ScheduleSpec, SchedulerTask } from './schedulerApi';
import { isCompletedOneTimeTask, isFinishedTask } from './schedulerTasks';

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

/** "Last run: <status>" with " · " and the local time when known; null without a status. A state of its own is shown as it came. */
export function lastRunText(task: SchedulerTask, lang: UiLanguage): string | null {
  if (!task.last_run_status) return null;
  const state = task.last_run_status;
  // The states the core and the page store a run in have words of their own.
  const key = `automation.runStatus.${state}`;
  const status = Object.hasOwn(catalogue, key) ? t(key, lang) : state;
  const text = t('automation.lastRun', lang, { status });
  return task.last_run_at ? `${text} · ${localDateTimeText(task.last_run_at, lang)}` : text;
}

export function taskStatusText(task: SchedulerTask, now: number, lang: UiLanguage): string {
  if (isFinishedTask(task, now)) return t(isCompletedOneTimeTask(task) ? 'automation.status.completed' : 'automation.status.expired', lang);
  return t(task.enabled ? 'automation.status.enabled' : 'automation.status.disabled', lang);
}
