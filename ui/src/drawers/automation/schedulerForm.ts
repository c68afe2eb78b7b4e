// The schedule editor's state and what it turns into: the schedule built from
// the fields, the weekday chips, the preview line and the checks a save runs
// before any call.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/automation';
import type { UiLanguage } from '../../i18n/types';
import type { ScheduleSpec, SchedulerCreateTaskRequest, SchedulerTask, SchedulerUpdateTaskRequest } from './schedulerApi';
import { localDateTimeText, scheduleText } from './schedulerTexts';

export type Frequency = 'daily' | 'weekly' | 'hourly' | 'once';
export const FREQUENCIES: readonly Frequency[] = ['daily', 'weekly', 'hourly', 'once'];

export interface SchedulerForm {
  /** The task being edited; null for a new one. */
  editingId: string | null;
  name: string;
  prompt: string;
  frequency: Frequency;
  hourText: string;
  minuteText: string;
  weekdays: number[];
  /** A local date-time "YYYY-MM-DDTHH:mm". */
  onceAt: string;
}

const ONE_TIME_LEAD_MS = 10 * 60 * 1000;
const two = (value: number) => String(value).padStart(2, '0');

/** A moment as the local "YYYY-MM-DDTHH:mm" of a date-and-time field. */
export function localDateTimeValue(time: number): string {
  const d = new Date(time);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** Ten minutes from now, seconds dropped. */
export const defaultOnceAt = (now: number) => localDateTimeValue(now + ONE_TIME_LEAD_MS);

export function initialForm(now: number): SchedulerForm {
  return { editingId: null, name: '', prompt: '', frequency: 'daily', hourText: '9', minuteText: '0', weekdays: [1], onceAt: defaultOnceAt(now) };
}

export function formFromTask(task: SchedulerTask, now: number): SchedulerForm {
  return {
    editingId: task.id,
    name: task.name,
    prompt: task.prompt,
    frequency: task.schedule.kind,
    hourText: String(task.schedule.hour ?? 9),
    minuteText: String(task.schedule.minute),
    weekdays: task.schedule.weekdays?.length ? [...task.schedule.weekdays] : [1],
    onceAt: defaultOnceAt(now),
  };
}

/** The local moment of a date-and-time field's value, or null when it names none. */
export function parseLocalDateTime(value: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/u.exec(value.trim());
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0));
  const date = new Date(year, month - 1, day, hour, minute, second);
  // A day or time that does not exist (the 30th of February) rolls over: refused.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day || date.getHours() !== hour || date.getMinutes() !== minute) {
    return null;
  }
  return date.getTime();
}

function wholeWithin(text: string, low: number, high: number, fallback: number): number {
  const value = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(value)) return fallback;
  return Math.min(high, Math.max(low, value));
}

/** The UTC ISO 8601 form of a moment, whole seconds. */
const utcText = (time: number) => new Date(time).toISOString().replace(/\.\d{3}Z$/u, 'Z');

export interface BuiltSchedule {
  schedule: ScheduleSpec;
  /** For "once" with a readable moment. */
  oneTimeAt?: string;
}

export function scheduleFromForm(form: SchedulerForm): BuiltSchedule {
  const hour = wholeWithin(form.hourText, 0, 23, 9);
  const minute = wholeWithin(form.minuteText, 0, 59, 0);
  switch (form.frequency) {
    case 'hourly':
      return { schedule: { kind: 'hourly', minute } };
    case 'daily':
      return { schedule: { kind: 'daily', hour, minute } };
    case 'weekly':
      return { schedule: { kind: 'weekly', hour, minute, weekdays: form.weekdays.length ? [...form.weekdays] : [1] } };
    case 'once': {
      const at = parseLocalDateTime(form.onceAt);
      if (at === null) return { schedule: { kind: 'daily', hour, minute } };
      const local = new Date(at);
      return { schedule: { kind: 'daily', hour: local.getHours(), minute: local.getMinutes() }, oneTimeAt: utcText(at) };
    }
  }
}

/** A chip click: a selected day goes unless it is the last one, another day joins, kept sorted (Sunday, 0, first). */
export function toggledWeekdays(selected: readonly number[], day: number): number[] {
  if (selected.includes(day)) return selected.length === 1 ? [...selected] : selected.filter((d) => d !== day);
  return [...selected, day].sort((a, b) => a - b);
}

/** The chips in the order they are shown: Monday to Sunday. */
export const WEEKDAY_CHIPS: readonly number[] = [1, 2, 3, 4, 5, 6, 0];

export function previewText(form: SchedulerForm, lang: UiLanguage): string {
  if (form.frequency === 'once') {
    const at = parseLocalDateTime(form.onceAt);
    if (at === null) return t('automation.schedule.oneTimeUnset', lang);
    return t('automation.schedule.oneTime', lang, { when: localDateTimeText(new Date(at).toISOString(), lang) });
  }
  return scheduleText(scheduleFromForm(form).schedule, lang);
}

export type SavePlan =
  | { kind: 'refused'; messageKey: string }
  | { kind: 'create'; request: SchedulerCreateTaskRequest }
  | { kind: 'update'; request: SchedulerUpdateTaskRequest };

/** What saving the form does: a refusal before any call, or the request to send. */
export function planSave(form: SchedulerForm, now: number): SavePlan {
  const name = form.name.trim();
  const prompt = form.prompt.trim();
  if (!name || !prompt) return { kind: 'refused', messageKey: 'automation.msg.required' };
  const built = scheduleFromForm(form);
  if (form.editingId !== null) {
    if (form.frequency === 'once') return { kind: 'refused', messageKey: 'automation.msg.noOnceEdit' };
    return { kind: 'update', request: { id: form.editingId, name, prompt, schedule: built.schedule } };
  }
  if (form.frequency === 'once') {
    const at = parseLocalDateTime(form.onceAt);
    if (at === null) return { kind: 'refused', messageKey: 'automation.msg.pickOnce' };
    if (at <= now) return { kind: 'refused', messageKey: 'automation.msg.onceFuture' };
    return { kind: 'create', request: { name, prompt, schedule: built.schedule, enabled: true, one_time_at: built.oneTimeAt } };
  }
  return { kind: 'create', request: { name, prompt, schedule: built.schedule, enabled: true } };
}
