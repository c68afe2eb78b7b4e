import type { ChatMessageRecord } from '../progress/types';
import type { RuntimeDeps } from './ports';
import type { ChatRequestContext, ChatTaskRecord, ScheduledRunContext } from './types';

// What a request is made of: the task record it is queued as and the start_chat request
// built from its context and the session's messages.

export function newTaskRecord(ctx: ChatRequestContext, createdAt: number): ChatTaskRecord {
  return {
    requestId: ctx.requestId,
    sessionId: ctx.sessionId,
    assistantMessageId: ctx.assistantMessageId,
    status: 'queued',
    createdAt,
    waitingDurationMs: 0,
  };
}

// The model sees the messages before the request's assistant message, or the messages the
// request was made with when that message is no longer in the view.
export function buildChatRequest(
  ctx: ChatRequestContext,
  messages: ChatMessageRecord[],
  run: ScheduledRunContext | undefined,
  contentForModel: RuntimeDeps['contentForModel'],
): Record<string, unknown> {
  const at = messages.findIndex((m) => m.id === ctx.assistantMessageId);
  const source = at >= 0 ? messages.slice(0, at) : ctx.baseMessages;
  const format = contentForModel ?? ((m: { content: string }) => m.content);
  const request: Record<string, unknown> = {
    request_id: ctx.requestId,
    session_id: ctx.sessionId,
    permission_mode: ctx.permissionMode,
    messages: source.map((m) => {
      const out: Record<string, unknown> = { role: m.role, content: format(m) };
      if (m.attachments?.length) {
        out.attachments = m.attachments.map((a) => ({
          name: a.name,
          path: a.path,
          size: a.size,
          mimeType: a.mimeType,
        }));
      }
      return out;
    }),
  };
  if (ctx.uiLanguage) request.ui_language = ctx.uiLanguage;
  if (ctx.selectedModelId) request.model_id = ctx.selectedModelId;
  const flow = ctx.flowContext;
  if (flow) {
    request.flow_context = flow;
    if (flow.kind === 'skill_flow' && flow.mode === 'repair_package') {
      const has = (key: string) => typeof flow[key] === 'string' && (flow[key] as string).trim() !== '';
      request.flow_expectation = {
        mode: 'repair_package',
        source: flow.source,
        has_package_path: has('package_path'),
        has_original_package_path: has('original_package_path'),
        has_repaired_package_path: has('repaired_package_path'),
      };
    }
  }
  if (run) request.execution_context = { kind: 'scheduled_run', task_id: run.task_id, run_id: run.run_id };
  return request;
}
