// The control-plane snapshot as the interface checks it. Only the skills,
// the hub skills and the approvals are read; the other sections are checked
// and otherwise ignored.
import type { Invoke } from '../bridge/bridge';
import { checked, count, replyText, requiredText, z } from './schemaCheck';

const texts = z.array(z.string());
const optionalNumber = z.optional(z.nullable(z.number()));
const emptyWhenAbsent = z.pipe(z.optional(z.nullable(z.string())), z.transform((value) => value ?? ''));

export const skillsSummarySchema = z.object({ total: count, active_count: count, disabled_count: count });

export const skillItemSchema = z.object({
  name: z.string(),
  alias: emptyWhenAbsent,
  author: emptyWhenAbsent,
  version: emptyWhenAbsent,
  source: z.string(),
  status: z.string(),
  description: z.string(),
  can_disable: z.boolean(),
  can_delete: z.boolean(),
  can_export: z.boolean(),
  loaded_session_count: count,
});

export const hubSkillInfoSchema = z.object({
  id: z.string(),
  name: z.string(),
  description: z.string(),
  source: z.string(),
  remote_status: z.string(),
  install_status: z.enum(['not_installed', 'installed_enabled', 'installed_disabled']),
  can_delete: z.boolean(),
  update_available: z._default(z.boolean(), false),
});

export const mcpServerSchema = z.object({
  name: z.string(),
  source: z.string(),
  transport: z.string(),
  launcher: replyText,
  description: z.string(),
  status: z.string(),
  enabled: z.boolean(),
  can_delete: z.boolean(),
  tool_count: count,
  last_checked_at: replyText,
  last_error: replyText,
  tools: z.array(
    z.object({ name: z.string(), original_name: z.string(), description: z.string(), status: z.string(), can_use: z.boolean() }),
  ),
});

const workspaceSchema = z.object({
  target_triple: z.string(),
  runtime_root: z.string(),
  workspace_id: z.string(),
  workspace_path: z.string(),
  bootstrap_ready: z.boolean(),
  managed_python_installed: z.boolean(),
  workspace_env_ready: z.boolean(),
  workspace_env_healthy: z.boolean(),
  ...Object.fromEntries(
    ['workspace_env_error', 'active_revision', 'active_python_path', 'active_env_path', 'manifest_path', 'requirements_in_path',
      'requirements_txt_path', 'runtime_mode', 'runtime_env_kind', 'shared_env_key', 'shared_env_path'].map((key) => [key, replyText]),
  ),
});

const whole = (low: number, high: number) => z.number().check(z.int(), z.gte(low), z.lte(high));

// Hour and weekdays may be null here; the minute is always there.
const scheduleSchema = z.object({
  kind: z.enum(['daily', 'weekly', 'hourly']),
  hour: z.optional(z.nullable(whole(0, 23))),
  minute: whole(0, 59),
  weekdays: z.optional(z.nullable(z.array(whole(0, 6)))),
});

const schedulerTaskSchema = z.object({
  id: z.string(),
  name: z.string(),
  prompt: z.string(),
  schedule: scheduleSchema,
  enabled: z.boolean(),
  created_at: z.string(),
  updated_at: z.string(),
  one_time_at: replyText,
  created_via: replyText,
  last_run_at: replyText,
  last_run_status: replyText,
});

export const controlPlaneSnapshotSchema = z.object({
  generated_at: z.string(),
  skills: z.object({ summary: skillsSummarySchema, conflict_count: count, items: z.array(skillItemSchema) }),
  hub_skills: z.optional(z.nullable(z.object({ total_available: count, installed_count: count, items: z.array(hubSkillInfoSchema) }))),
  mcp: z.object({
    total_servers: count,
    active_servers: count,
    partial_servers: count,
    disabled_servers: count,
    total_tools: count,
    usable_tools: count,
    servers: z.array(mcpServerSchema),
  }),
  runtime: z.object({
    target_triple: z.string(),
    runtime_root: z.string(),
    bootstrap_ready: z.boolean(),
    managed_python_version: z.string(),
    managed_python_installed: z.boolean(),
    uv_path: z.string(),
    uvx_path: z.string(),
    workspace_runtime_count: count,
    shared_workspace_env_count: count,
    isolated_skill_runtime_count: count,
    current_workspace: z.optional(z.nullable(workspaceSchema)),
    current_workspace_error: replyText,
  }),
  processes: z.object({
    total_count: count,
    live_count: count,
    running_count: count,
    finished_count: count,
    orphaned_count: count,
    items: z.array(
      z.object({
        process_id: z.string(),
        session_id: z.string(),
        status: z.string(),
        command: z.string(),
        args: texts,
        cwd_ref: z.string(),
        cwd: z.string(),
        pid: optionalNumber,
        started_at_ms: z.number(),
        finished_at_ms: optionalNumber,
        exit_code: optionalNumber,
        stdin_open: z.boolean(),
        env_keys: texts,
        stdout_preview: z.string(),
        stderr_preview: z.string(),
        stdout_truncated: z.boolean(),
        stderr_truncated: z.boolean(),
        registry_scope: z.string(),
        orphaned: z.boolean(),
        recovery_note: replyText,
      }),
    ),
  }),
  scheduler: z.object({
    total_tasks: count,
    enabled_tasks: count,
    disabled_tasks: count,
    pending_trigger_count: count,
    tasks: z.array(schedulerTaskSchema),
    pending_triggers: z.array(
      z.object({
        run_id: z.string(),
        task_id: z.string(),
        task_name: z.string(),
        prompt: z.string(),
        trigger_source: z.string(),
        scheduled_at: z.string(),
        triggered_at: z.string(),
      }),
    ),
  }),
  approvals: z.object({
    total_pending: count,
    pending_by_tool: z.record(z.string(), count),
    items: z.array(
      z.object({ request_id: z.string(), session_id: replyText, tool_call_id: z.string(), tool_name: z.string(), question: z.string() }),
    ),
  }),
  session: z.optional(
    z.nullable(
      z.object({
        session_id: z.string(),
        session_name: z.string(),
        workspace_path: z.string(),
        running_request_count: count,
        loaded_skills: texts,
      }),
    ),
  ),
});

export type ControlPlaneSnapshot = z.infer<typeof controlPlaneSnapshotSchema>;

export const SNAPSHOT_LABEL = 'control-plane snapshot';

export async function getControlPlaneSnapshot(
  invoke: Invoke,
  sessionId: string | null,
  forceRefreshHubSkills = false,
): Promise<ControlPlaneSnapshot> {
  // Without a session (the Skills drawer) the snapshot carries no session's state.
  const id = sessionId === null ? null : requiredText(sessionId, 'control-plane snapshot sessionId');
  return checked(controlPlaneSnapshotSchema, await invoke<unknown>('get_control_plane_snapshot', { sessionId: id, forceRefreshHubSkills }), SNAPSHOT_LABEL);
}

/** The sessions with an approval waiting, from the snapshot's approval items. */
export function pendingApprovalSessions(snapshot: ControlPlaneSnapshot): Set<string> {
  const ids = new Set<string>();
  for (const item of snapshot.approvals.items) if (item.session_id) ids.add(item.session_id);
  return ids;
}
