// The interface's copy of one progress report of a chat request, plus the fields
// the interface adds itself (compaction token counts, artifacts).

export interface ArtifactPreviewSource {
  sourceType?: string;
  pathOrUrl?: string;
  mime?: string | null;
}

export interface Artifact {
  artifactKey?: string;
  kind?: string;
  label?: string;
  sourceType?: string;
  pathOrUrl?: string;
  mime?: string | null;
  imageRef?: string | null;
  artifactRef?: string | null;
  origin?: string;
  previewable?: boolean;
  previewSource?: ArtifactPreviewSource | null;
}

export type TextRole = 'draft' | 'process';

export interface ProgressItem {
  type: string;
  textRole?: TextRole;
  toolName?: string;
  status?: string;
  args?: Record<string, unknown>;
  result?: unknown;
  toolCallId?: string;
  mcpServerName?: string;
  mcpOriginalName?: string;
  mcpRole?: string;
  step?: number;
  text?: string;
  timestamp?: number;
  skills?: string[];
  question?: string;
  options?: unknown[];
  beforeTokens?: number;
  afterTokens?: number;
  triggerTokens?: number;
  budgetTokens?: number;
  artifacts?: Artifact[];
}

export type ProgressMap = Record<string, ProgressItem[]>;

export interface ToolInvocation {
  toolCallId?: string;
  toolName?: string;
  state?: string;
  args?: unknown;
  result?: unknown;
  artifacts?: Artifact[];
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
  executionSummary?: ExecutionSummary;
  toolInvocations?: ToolInvocation[];
  artifacts?: Artifact[];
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
  updatedAt: number;
}
