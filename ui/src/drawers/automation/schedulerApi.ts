// The interface's wrappers of the scheduler commands: the tasks the drawer
// edits and the run reports of scheduled conversations. Arguments are checked
// before they are sent and replies before they are read.
import type { Invoke } from '../../bridge/bridge';
import { isDesktopShell } from '../../frame/shell';
import { checked, optionalText, replyText, requireDesktop, requiredText, z } from '../schemaCheck';

export const AUTOMATIONS_AREA = 'Automations';

/** The commands the Automations entry and its drawer call: the entry shows only when the core lists them all. */
export const SCHEDULER_COMMANDS = [
  'scheduler_list_tasks',
  'scheduler_create_task',
  'scheduler_update_task',
  'scheduler_delete_task',
  'scheduler_set_enabled',
  'scheduler_run_now',
] as const;

export type ScheduleKind = 'daily' | 'weekly' | 'hourly';

export interface ScheduleSpec {
  kind: ScheduleKind;
  hour?: number;
  minute: number;
  weekdays?: number[];
}

export interface SchedulerTask {
  id: string;
  name: string;
  prompt: string;
  schedule: ScheduleSpec;
  enabled: boolean;
  created_at: string;
  updated_at: string;
  one_time_at?: string;
  created_via?: string;
  last_run_at?: string;
  last_run_status?: string;
}

export interface SchedulerTriggerPayload {
  run_id: string;
  task_id: string;
  task_name: string;
  prompt: string;
  trigger_source: string;
  scheduled_at: string;
  triggered_at: string;
}

export interface SchedulerCreateTaskRequest {
  id?: string;
  name: string;
  prompt: string;
  schedule: ScheduleSpec;
  enabled?: boolean;
  one_time_at?: string;
  created_via?: string;
}

export interface SchedulerUpdateTaskRequest {
  id: string;
  name?: string;
  prompt?: string;
  schedule?: ScheduleSpec;
  enabled?: boolean;
}

export interface ScheduledRunContext {
  task_id: string;
  run_id: string;
}

export interface SchedulerMarkRunStartedRequest {
  task_id: string;
  run_id: string;
  request_id: string;
}

export interface SchedulerFinishRunRequest {
  task_id: string;
  run_id: string;
  status: string;
  error?: string;
}

const whole = (low: number, high: number) => z.number().check(z.int(), z.gte(low), z.lte(high));

/** A schedule's hourly, daily and weekly forms: only the fields the kind uses, weekdays once each and ascending. */
export function normalizedSchedule(schedule: ScheduleSpec): ScheduleSpec {
  if (schedule.kind === 'hourly') return { kind: 'hourly', minute: schedule.minute };
  if (schedule.kind === 'daily') return { kind: 'daily', hour: schedule.hour, minute: schedule.minute };
  const weekdays = [...new Set(schedule.weekdays ?? [])].sort((a, b) => a - b);
  return { kind: 'weekly', hour: schedule.hour, minute: schedule.minute, weekdays };
}

// Replies may carry null for an absent hour or weekday list; arguments leave them out.
const scheduleFields = (nullable: boolean) => {
  const maybe = <T>(schema: z.ZodMiniType<T>) => (nullable ? z.optional(z.nullable(schema)) : z.optional(schema));
  return {
    kind: z.enum(['daily', 'weekly', 'hourly']),
    hour: maybe(whole(0, 23)),
    minute: whole(0, 59),
    weekdays: maybe(z.array(whole(0, 6))),
  };
};

const scheduleSchema = (nullable: boolean) =>
  z.pipe(
    z.object(scheduleFields(nullable)).check(
      z.superRefine((value, context) => {
        if (value.kind !== 'hourly' && (value.hour === undefined || value.hour === null)) {
          context.addIssue({ code: 'custom', path: ['hour'], message: `hour is required for ${value.kind} schedule`, input: value });
        }
        if (value.kind === 'weekly' && !(value.weekdays ?? []).length) {
          context.addIssue({ code: 'custom', path: ['weekdays'], message: 'weekdays must not be empty for weekly schedule', input: value });
        }
      }),
    ),
    z.transform((value) =>
      normalizedSchedule({ kind: value.kind, hour: value.hour ?? undefined, minute: value.minute, weekdays: value.weekdays ?? undefined }),
    ),
  );

const readSchedule = scheduleSchema(true);
const sentSchedule = scheduleSchema(false);

export const schedulerTaskSchema = z.object({
  id: z.string(),
  name: z.string(),
  prompt: z.string(),
  schedule: readSchedule,
  enabled: z.boolean(),
  created_at: z.string(),
  updated_at: z.string(),
  one_time_at: replyText,
  created_via: replyText,
  last_run_at: replyText,
  last_run_status: replyText,
});

export const schedulerTriggerSchema = z.object({
  run_id: z.string(),
  task_id: z.string(),
  task_name: z.string(),
  prompt: z.string(),
  trigger_source: z.string(),
  scheduled_at: z.string(),
  triggered_at: z.string(),
});

const createRequestSchema = z.object({
  id: z.optional(z.string()),
  name: z.string(),
  prompt: z.string(),
  schedule: sentSchedule,
  enabled: z.optional(z.boolean()),
  one_time_at: z.optional(z.string()),
  created_via: z.optional(z.string()),
});

const updateRequestSchema = z.object({
  id: z.string(),
  name: z.optional(z.string()),
  prompt: z.optional(z.string()),
  schedule: z.optional(sentSchedule),
  enabled: z.optional(z.boolean()),
});

/** Leaves out the keys whose value is undefined, so that the core sees them absent. */
function defined<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as T;
}

/** A text field of an argument record: trimmed, refused when empty. */
const field = (value: unknown, label: string) => requiredText(typeof value === 'string' ? value : '', label);
/** An optional text field present in the record: trimmed, refused when empty. */
const presentField = (value: unknown, label: string) => (value === undefined ? undefined : field(value, label));

export function checkedCreateRequest(request: SchedulerCreateTaskRequest): SchedulerCreateTaskRequest {
  const label = 'scheduler create request';
  const shaped = checked(createRequestSchema, request, label);
  return defined({
    id: optionalText(shaped.id),
    name: field(shaped.name, `${label}.name`),
    prompt: field(shaped.prompt, `${label}.prompt`),
    schedule: shaped.schedule,
    enabled: shaped.enabled,
    one_time_at: optionalText(shaped.one_time_at),
    created_via: optionalText(shaped.created_via),
  });
}

export function checkedUpdateRequest(request: SchedulerUpdateTaskRequest): SchedulerUpdateTaskRequest {
  const label = 'scheduler update request';
  const shaped = checked(updateRequestSchema, request, label);
  return defined({
    id: field(shaped.id, `${label}.id`),
    name: presentField(shaped.name, `${label}.name`),
    prompt: presentField(shaped.prompt, `${label}.prompt`),
    schedule: shaped.schedule,
    enabled: shaped.enabled,
  });
}

export function checkedScheduledRunContext(context: ScheduledRunContext): ScheduledRunContext {
  return {
    task_id: field(context?.task_id, 'scheduled run context.task_id'),
    run_id: field(context?.run_id, 'scheduled run context.run_id'),
  };
}

export function checkedMarkRunStarted(request: SchedulerMarkRunStartedRequest): SchedulerMarkRunStartedRequest {
  const label = 'scheduler mark-run-started request';
  return {
    task_id: field(request?.task_id, `${label}.task_id`),
    run_id: field(request?.run_id, `${label}.run_id`),
    request_id: field(request?.request_id, `${label}.request_id`),
  };
}

export function checkedFinishRun(request: SchedulerFinishRunRequest): SchedulerFinishRunRequest {
  const label = 'scheduler finish-run request';
  return defined({
    task_id: field(request?.task_id, `${label}.task_id`),
    run_id: field(request?.run_id, `${label}.run_id`),
    status: field(request?.status, `${label}.status`),
    error: optionalText(request?.error),
  });
}

export interface SchedulerApi {
  listTasks(): Promise<SchedulerTask[]>;
  createTask(request: SchedulerCreateTaskRequest): Promise<SchedulerTask>;
  updateTask(request: SchedulerUpdateTaskRequest): Promise<SchedulerTask>;
  deleteTask(taskId: string): Promise<void>;
  setEnabled(taskId: string, enabled: boolean): Promise<SchedulerTask>;
  /** The trigger, or null when the core fired nothing (disabled, or already fired this minute). */
  runNow(taskId: string): Promise<SchedulerTriggerPayload | null>;
  listPendingTriggers(): Promise<SchedulerTriggerPayload[]>;
  ackTrigger(runId: string): Promise<void>;
  markRunStarted(request: SchedulerMarkRunStartedRequest): Promise<void>;
  finishRun(request: SchedulerFinishRunRequest): Promise<void>;
}

type RunReportListener = () => void;
const runReportListeners = new Set<RunReportListener>();

/**
 * Called after the core took a run's start or end from any wrapper of this
 * page, so an open task list shows the run's new status.
 */
export function onScheduledRunReported(listener: RunReportListener): () => void {
  runReportListeners.add(listener);
  return () => void runReportListeners.delete(listener);
}

function runReported(): void {
  for (const listener of [...runReportListeners]) {
    try {
      listener();
    } catch (error) {
      console.error('Scheduled run listener failed:', error);
    }
  }
}

export function createSchedulerApi(invoke: Invoke, inShell: () => boolean = isDesktopShell): SchedulerApi {
  // Argument checks run before anything else, so that a bad call fails the same inside and outside the shell.
  const change = async <T>(check: () => T, send: (args: T) => Promise<unknown>): Promise<unknown> => {
    const args = check();
    requireDesktop(AUTOMATIONS_AREA, inShell);
    return send(args);
  };
  const task = (reply: unknown) => checked(schedulerTaskSchema, reply, 'scheduled task') as SchedulerTask;
  return {
    async listTasks() {
      if (!inShell()) return [];
      return checked(z.array(schedulerTaskSchema), await invoke<unknown>('scheduler_list_tasks'), 'scheduled task list') as SchedulerTask[];
    },
    createTask: (request) =>
      change(() => checkedCreateRequest(request), (checkedRequest) => invoke('scheduler_create_task', { request: checkedRequest })).then(task),
    updateTask: (request) =>
      change(() => checkedUpdateRequest(request), (checkedRequest) => invoke('scheduler_update_task', { request: checkedRequest })).then(task),
    deleteTask: (taskId) =>
      change(() => requiredText(taskId ?? '', 'scheduler delete taskId'), (id) => invoke('scheduler_delete_task', { taskId: id })).then(() => undefined),
    setEnabled: (taskId, enabled) =>
      change(
        () => ({ taskId: requiredText(taskId ?? '', 'scheduler set-enabled taskId'), enabled: checked(z.boolean(), enabled, 'scheduler set-enabled enabled') }),
        (args) => invoke('scheduler_set_enabled', args),
      ).then(task),
    runNow: (taskId) =>
      change(() => requiredText(taskId ?? '', 'scheduler run-now taskId'), (id) => invoke('scheduler_run_now', { taskId: id })).then(
        (reply) => checked(z.nullable(schedulerTriggerSchema), reply ?? null, 'scheduler trigger payload'),
      ),
    async listPendingTriggers() {
      if (!inShell()) return [];
      const reply = await invoke<unknown>('scheduler_list_pending_triggers');
      return checked(z.array(schedulerTriggerSchema), reply, 'scheduler trigger payload list');
    },
    ackTrigger: (runId) =>
      change(() => requiredText(runId ?? '', 'scheduler ack runId'), (id) => invoke('scheduler_ack_trigger', { runId: id })).then(() => undefined),
    markRunStarted: (request) =>
      change(() => checkedMarkRunStarted(request), (checkedRequest) => invoke('scheduler_mark_run_started', { request: checkedRequest })).then(
        runReported,
      ),
    finishRun: (request) =>
      change(() => checkedFinishRun(request), (checkedRequest) => invoke('scheduler_finish_run', { request: checkedRequest })).then(
        runReported,
      ),
  };
}
