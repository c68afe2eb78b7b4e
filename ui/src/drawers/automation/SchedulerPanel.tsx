// The Automations drawer: the schedule editor beside the task list. It loads
// on opening, after every change, when a run of this page starts or ends, and
// on "Refresh"; the sidebar does the polling.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { readThroughLoss } from '../../bridge/connection';
import { invoke, onReconnect } from '../../bridge/page';
import { wordedCoreLine } from '../../errors/coreLines';
import { failureText } from '../../errors/failureText';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/automation';
import '../../i18n/entries/coreLines';
import type { UiLanguage } from '../../i18n/types';
import { ConfirmDialog } from '../ConfirmDialog';
import type { DrawerProps } from '../drawerContract';
import { DrawerIcon } from '../drawerIcons';
import { SidebarDrawerShell } from '../SidebarDrawerShell';
import { createSchedulerApi, onScheduledRunReported, type SchedulerTask } from './schedulerApi';
import {
  FREQUENCIES, WEEKDAY_CHIPS, formFromTask, initialForm, planSave, previewText, toggledWeekdays, type Frequency, type SchedulerForm,
} from './schedulerForm';
import { activeTasks, finishedTasks, isOneTimeTask, isPastOneTimeTask } from './schedulerTasks';
import { lastRunText, taskScheduleText, taskStatusText } from './schedulerTexts';
import './automation.css';

/** How long the loading state outlasts a reply, so a quick refresh still shows. */
export const LOADING_TAIL_MS = 500;
const EXPIRED_ENABLE_TEXT = 'Cannot enable one-time task after its scheduled time';

// A failure keeps the core's text as it came; it is worded in the page's language where shown.
type Message = { key: string; failure?: string } | null;

const now = () => Date.now();

export function SchedulerPanel({ uiLanguage: lang, visible, onClose, onChanged }: DrawerProps) {
  const api = useMemo(() => createSchedulerApi(invoke), []);
  const [tasks, setTasks] = useState<SchedulerTask[]>([]);
  const [form, setForm] = useState<SchedulerForm>(() => initialForm(now()));
  const [completedOpen, setCompletedOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const [deleteTarget, setDeleteTarget] = useState<SchedulerTask | null>(null);
  const [deleteFailure, setDeleteFailure] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const mounted = useRef(true);
  const loadingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (loadingTimer.current) clearTimeout(loadingTimer.current);
    };
  }, []);

  const load = useCallback(async (): Promise<void> => {
    setLoading(true);
    if (loadingTimer.current) clearTimeout(loadingTimer.current);
    try {
      const list = await readThroughLoss(onReconnect, () => api.listTasks());
      if (mounted.current) setTasks(list);
    } catch (error) {
      if (mounted.current) setMessage({ key: 'automation.msg.loadFailed', failure: failureText(error) });
    } finally {
      loadingTimer.current = setTimeout(() => mounted.current && setLoading(false), LOADING_TAIL_MS);
    }
  }, [api]);
  useEffect(() => {
    setCompletedOpen(false);
    void load();
  }, [load]);
  // A run of this page started or ended: its task's last run changed.
  useEffect(() => onScheduledRunReported(() => void load()), [load]);

  const changed = useCallback(async () => {
    await load();
    onChanged();
  }, [load, onChanged]);

  const close = () => {
    onChanged();
    onClose();
  };

  const resetForm = () => setForm(initialForm(now()));

  const save = async () => {
    const plan = planSave(form, now());
    if (plan.kind === 'refused') return setMessage({ key: plan.messageKey });
    setSaving(true);
    try {
      if (plan.kind === 'create') await api.createTask(plan.request);
      else await api.updateTask(plan.request);
      await changed();
      if (!mounted.current) return;
      resetForm();
      setMessage({ key: 'automation.msg.saved' });
    } catch (error) {
      if (mounted.current) setMessage({ key: 'automation.msg.saveFailed', failure: failureText(error) });
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const edit = (task: SchedulerTask) => {
    if (isOneTimeTask(task)) return setMessage({ key: 'automation.msg.oneTimeNotEditable' });
    setForm(formFromTask(task, now()));
    setMessage(null);
  };

  const toggle = async (task: SchedulerTask) => {
    try {
      await api.setEnabled(task.id, !task.enabled);
      await changed();
    } catch (error) {
      const text = failureText(error);
      if (!mounted.current) return;
      setMessage(text.includes(EXPIRED_ENABLE_TEXT) ? { key: 'automation.msg.expired' } : { key: 'automation.msg.toggleFailed', failure: text });
    }
  };

  const runNow = async (task: SchedulerTask) => {
    try {
      const trigger = await api.runNow(task.id);
      if (mounted.current) setMessage({ key: trigger ? 'automation.msg.triggered' : 'automation.msg.notTriggered' });
      await changed();
    } catch (error) {
      if (mounted.current) setMessage({ key: 'automation.msg.runFailed', failure: failureText(error) });
    }
  };

  const confirmDelete = async () => {
    const target = deleteTarget;
    if (!target) return;
    setDeletingId(target.id);
    setDeleteFailure(null);
    try {
      await api.deleteTask(target.id);
      await changed();
      if (!mounted.current) return;
      if (form.editingId === target.id) resetForm();
      setDeleteTarget(null);
    } catch (error) {
      if (mounted.current) setDeleteFailure(failureText(error));
    } finally {
      if (mounted.current) setDeletingId(null);
    }
  };

  const deleteError = deleteFailure === null ? null : t('automation.msg.deleteFailed', lang, { failure: wordedCoreLine(deleteFailure, lang) });
  const at = now();
  const active = activeTasks(tasks, at);
  const finished = finishedTasks(tasks, at);
  return (
    <SidebarDrawerShell uiLanguage={lang} visible={visible} title={t('automation.title', lang)} icon={<DrawerIcon kind="automation" />}
      onClose={close}>
      <div className="scheduler-panel">
        <div className="scheduler-columns">
          <TaskForm lang={lang} form={form} setForm={setForm} saving={saving} onSave={() => void save()} onCancel={resetForm}
            message={message} />
          <section className="scheduler-list" aria-label={t('automation.list.title', lang)}>
            <div className="scheduler-list-header">
              <h3>{t('automation.list.title', lang)}</h3>
              <button type="button" className="scheduler-button" disabled={loading} onClick={() => void load()}>
                {loading ? <span className="drawer-spinner" aria-hidden /> : null}
                {t('automation.list.refresh', lang)}
              </button>
            </div>
            {tasks.length === 0 ? <p className="scheduler-empty">{t('automation.list.empty', lang)}</p> : null}
            {tasks.length > 0 && active.length === 0 ? <p className="scheduler-empty">{t('automation.list.noActive', lang)}</p> : null}
            <ul className="scheduler-tasks">
              {active.map((task) => (
                <li key={task.id} className="scheduler-task">
                  <TaskLines task={task} lang={lang} now={at} />
                  <div className="scheduler-task-actions">
                    <button type="button" className="scheduler-button" disabled={!task.enabled}
                      title={task.enabled ? undefined : t('automation.tooltip.runDisabled', lang)} onClick={() => void runNow(task)}>
                      {t('automation.action.runNow', lang)}
                    </button>
                    {!task.enabled && isPastOneTimeTask(task, at) ? null : (
                      <button type="button" className="scheduler-button" onClick={() => void toggle(task)}>
                        {t(task.enabled ? 'automation.action.disable' : 'automation.action.enable', lang)}
                      </button>
                    )}
                    <button type="button" className="scheduler-button" disabled={isOneTimeTask(task)}
                      title={isOneTimeTask(task) ? t('automation.tooltip.oneTimeEdit', lang) : undefined} onClick={() => edit(task)}>
                      {t('automation.action.edit', lang)}
                    </button>
                    <button type="button" className="scheduler-button danger" onClick={() => { setDeleteFailure(null); setDeleteTarget(task); }}>
                      {t('automation.action.delete', lang)}
                    </button>
                  </div>
                </li>
              ))}
            </ul>
            {finished.length > 0 ? (
              <div className="scheduler-completed">
                <button type="button" className="scheduler-completed-toggle" aria-expanded={completedOpen}
                  onClick={() => setCompletedOpen((open) => !open)}>
                  {t('automation.list.completed', lang, { n: finished.length })}
                </button>
                {completedOpen ? (
                  <ul className="scheduler-tasks finished">
                    {finished.map((task) => (
                      <li key={task.id} className="scheduler-task">
                        <TaskLines task={task} lang={lang} now={at} />
                        <div className="scheduler-task-actions">
                          <button type="button" className="scheduler-button danger" onClick={() => { setDeleteFailure(null); setDeleteTarget(task); }}>
                            {t('automation.action.delete', lang)}
                          </button>
                        </div>
                      </li>
                    ))}
                  </ul>
                ) : null}
              </div>
            ) : null}
          </section>
        </div>
      </div>
      <ConfirmDialog uiLanguage={lang} open={deleteTarget !== null} title={t('automation.delete.title', lang)}
        message={t('automation.delete.message', lang, { name: deleteTarget?.name ?? '' })} error={deleteError}
        cancelText={t('automation.delete.cancel', lang)} confirmText={t('automation.delete.confirm', lang)}
        loading={deletingId !== null} onCancel={() => setDeleteTarget(null)} onConfirm={() => void confirmDelete()} />
    </SidebarDrawerShell>
  );
}

function TaskLines({ task, lang, now }: { task: SchedulerTask; lang: UiLanguage; now: number }) {
  const lastRun = lastRunText(task, lang);
  return (
    <div className="scheduler-task-lines">
      <strong className="scheduler-task-name">{task.name}</strong>
      <span>{taskScheduleText(task, lang)}</span>
      <span>{taskStatusText(task, now, lang)}</span>
      {lastRun ? <span className="scheduler-muted">{lastRun}</span> : null}
    </div>
  );
}

interface TaskFormProps {
  lang: UiLanguage;
  form: SchedulerForm;
  setForm: (update: (form: SchedulerForm) => SchedulerForm) => void;
  saving: boolean;
  onSave: () => void;
  onCancel: () => void;
  message: Message;
}

function TaskForm({ lang, form, setForm, saving, onSave, onCancel, message }: TaskFormProps) {
  const id = useId();
  const set = (patch: Partial<SchedulerForm>) => setForm((current) => ({ ...current, ...patch }));
  const editing = form.editingId !== null;
  return (
    <section className="scheduler-form" aria-label={t(editing ? 'automation.form.edit' : 'automation.form.new', lang)}>
      <h3>{t(editing ? 'automation.form.edit' : 'automation.form.new', lang)}</h3>
      <label htmlFor={`${id}-name`}>{t('automation.form.name', lang)}</label>
      <input id={`${id}-name`} value={form.name} onChange={(e) => set({ name: e.target.value })} />
      <label htmlFor={`${id}-prompt`}>{t('automation.form.prompt', lang)}</label>
      <textarea id={`${id}-prompt`} rows={4} value={form.prompt} placeholder={t('automation.form.promptPlaceholder', lang)}
        onChange={(e) => set({ prompt: e.target.value })} />
      <div className="scheduler-schedule">
        <label htmlFor={`${id}-frequency`}>{t('automation.form.frequency', lang)}</label>
        <select id={`${id}-frequency`} value={form.frequency} onChange={(e) => set({ frequency: e.target.value as Frequency })}>
          {FREQUENCIES.map((frequency) => (
            <option key={frequency} value={frequency}>{t(`automation.frequency.${frequency}`, lang)}</option>
          ))}
        </select>
        {form.frequency === 'once' ? (
          <>
            <label htmlFor={`${id}-when`}>{t('automation.form.when', lang)}</label>
            <input id={`${id}-when`} type="datetime-local" value={form.onceAt} onChange={(e) => set({ onceAt: e.target.value })} />
          </>
        ) : (
          <div className="scheduler-time">
            {form.frequency === 'hourly' ? null : (
              <span>
                <label htmlFor={`${id}-hour`}>{t('automation.form.hour', lang)}</label>
                <input id={`${id}-hour`} type="number" min={0} max={23} value={form.hourText} onChange={(e) => set({ hourText: e.target.value })} />
              </span>
            )}
            <span>
              <label htmlFor={`${id}-minute`}>{t('automation.form.minute', lang)}</label>
              <input id={`${id}-minute`} type="number" min={0} max={59} value={form.minuteText} onChange={(e) => set({ minuteText: e.target.value })} />
            </span>
          </div>
        )}
        {form.frequency === 'weekly' ? (
          <div className="scheduler-weekdays" role="group" aria-label={t('automation.form.weekdays', lang)}>
            {WEEKDAY_CHIPS.map((day) => (
              <button key={day} type="button" className="scheduler-chip" aria-pressed={form.weekdays.includes(day)}
                onClick={() => setForm((current) => ({ ...current, weekdays: toggledWeekdays(current.weekdays, day) }))}>
                {t(`automation.day.${day}`, lang)}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      <p className="scheduler-preview">{t('automation.form.preview', lang, { schedule: previewText(form, lang) })}</p>
      <div className="scheduler-form-actions">
        <button type="button" className="scheduler-button primary" disabled={saving} onClick={onSave}>
          {saving ? <span className="drawer-spinner" aria-hidden /> : null}
          {t(editing ? 'automation.form.save' : 'automation.form.create', lang)}
        </button>
        {editing ? (
          <button type="button" className="scheduler-button" disabled={saving} onClick={onCancel}>{t('automation.form.cancel', lang)}</button>
        ) : null}
      </div>
      {message ? (
        <div role="status" className="scheduler-message">
          {message.failure !== undefined ? t(message.key, lang, { failure: wordedCoreLine(message.failure, lang) }) : t(message.key, lang)}
        </div>
      ) : null}
    </section>
  );
}
