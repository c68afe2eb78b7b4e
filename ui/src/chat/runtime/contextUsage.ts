import type { ContextUsageSnapshot } from '../progress/types';
import type { ContextUsageEvent } from '../../generated/records';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const tokens = (v: unknown) => (finite(v) ? Math.max(0, Math.round(v)) : 0);
const pct = (v: unknown) => (finite(v) ? Math.min(100, Math.max(0, Math.round(v))) : 0);

export function buildContextUsageSnapshot(event: ContextUsageEvent, now: number): ContextUsageSnapshot {
  const usagePct = pct(event.usage_pct);
  return {
    requestId: event.request_id,
    step: finite(event.step) ? event.step : 0,
    attempt: finite(event.attempt) ? event.attempt : 0,
    usagePct,
    displayUsagePct: finite(event.display_usage_pct) ? pct(event.display_usage_pct) : usagePct,
    budgetTokens: tokens(event.budget_tokens),
    triggerTokens: tokens(event.trigger_tokens),
    estimatedTokensBefore: tokens(event.estimated_tokens_before),
    estimatedTokensAfter: tokens(event.estimated_tokens_after),
    estimatedTotalTokensBefore: tokens(event.estimated_total_tokens_before),
    estimatedTotalTokensAfter: tokens(event.estimated_total_tokens_after),
    toolSchemaEstimatedTokens: tokens(event.tool_schema_estimated_tokens),
    autocompactTriggered: Boolean(event.autocompact_triggered),
    totalPromptOverBudget: Boolean(event.total_prompt_over_budget),
    autocompactStatus:
      typeof event.autocompact_status === 'string' && event.autocompact_status ? event.autocompact_status : 'none',
    leftOutMessages: tokens(event.left_out_messages) + tokens(event.shortened_messages),
    updatedAt: now,
  };
}

function compacted(s: ContextUsageSnapshot): boolean {
  return s.autocompactTriggered && (s.autocompactStatus === 'success' || s.autocompactStatus === 'fallback');
}

// A later report of the same request that no longer mentions the compaction keeps
// showing it, so the usage meter does not jump back.
export function mergeContextUsage(
  previous: ContextUsageSnapshot | undefined,
  next: ContextUsageSnapshot,
): ContextUsageSnapshot {
  if (!previous || previous.requestId !== next.requestId || !compacted(previous) || compacted(next)) return next;
  return {
    ...next,
    autocompactTriggered: true,
    autocompactStatus: previous.autocompactStatus,
    estimatedTokensAfter: next.estimatedTokensAfter || previous.estimatedTokensAfter,
    estimatedTotalTokensAfter: next.estimatedTotalTokensAfter || previous.estimatedTotalTokensAfter,
  };
}
