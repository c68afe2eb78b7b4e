import type { StepProgress, ToolResultAttachment } from '../../generated/records';

export type TextRole = 'draft' | 'process';

// A progress report of a chat request as the core sends it, as the interface keeps it:
// items kept by older versions may lack their time, and the compaction items the
// interface adds itself carry their token counts and how many earlier messages
// the request left out or shortened to fit the model's window.
export interface ProgressItem extends Omit<StepProgress, 'timestamp'> {
  timestamp?: number;
  beforeTokens?: number;
  afterTokens?: number;
  triggerTokens?: number;
  budgetTokens?: number;
  leftOutMessages?: number;
}

export type ProgressMap = Record<string, ProgressItem[]>;

export interface ToolInvocation {
  toolCallId?: string;
  toolName?: string;
  state?: string;
  args?: unknown;
  result?: unknown;
  artifacts?: ToolResultAttachment[];
}

export interface ChatAttachment {
  id: string;
  name: string;
  path: string;
  size?: number;
  mimeType?: string;
  source?: string;
}

export interface ContextSnippet {
  id: string;
  text: string;
  sourceMessageId?: string;
  sourceRole?: string;
  createdAt?: number;
}

export type CompletionStatus = 'done' | 'error' | 'interrupted' | 'stopped';

/**
 * What stopped a finished answer before its end: the model server's output limit, or a stream that
 * ended with neither a finish reason nor its end marker (closed mid-answer).
 */
export type AnswerCutOff = 'output_limit' | 'stream_closed';

export function answerCutOff(value: unknown): AnswerCutOff | undefined {
  return value === 'output_limit' || value === 'stream_closed' ? value : undefined;
}

export interface ExecutionSummary {
  status: string;
  startedAt: number;
  finishedAt: number;
  activeDurationMs: number;
  waitingDurationMs: number;
  totalDurationMs: number;
}

export interface ChatMessageRecord {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  attachments?: ChatAttachment[];
  contextSnippets?: ContextSnippet[];
  requestId?: string;
  completionStatus?: CompletionStatus;
  /** Kept with the answer, so a chat opened again still says where it was cut. */
  cutOff?: AnswerCutOff;
  executionSummary?: ExecutionSummary;
  toolInvocations?: ToolInvocation[];
  artifacts?: ToolResultAttachment[];
}

export interface ContextUsageSnapshot {
  requestId: string;
  step: number;
  attempt: number;
  usagePct: number;
  displayUsagePct: number;
  budgetTokens: number;
  triggerTokens: number;
  estimatedTokensBefore: number;
  estimatedTokensAfter: number;
  estimatedTotalTokensBefore: number;
  estimatedTotalTokensAfter: number;
  toolSchemaEstimatedTokens: number;
  autocompactTriggered: boolean;
  autocompactStatus: string;
  totalPromptOverBudget: boolean;
  /** Earlier messages the request left out or shortened to fit the model's window. */
  leftOutMessages: number;
  updatedAt: number;
}
