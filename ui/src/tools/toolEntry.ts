/** The fields of a progress item that the tool line reads. */
export interface ToolEntry {
  type?: string;
  toolName?: string;
  toolCallId?: string;
  status?: string;
  args?: unknown;
  result?: unknown;
  mcpServerName?: string | null;
  mcpOriginalName?: string | null;
  mcpRole?: string | null;
  step?: number;
}

/** Earlier calls of the turn by tool call id. */
export type ToolMap = Map<string, ToolEntry>;

export type Json = Record<string, unknown>;

export function asRecord(value: unknown): Json {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : {};
}

export function argsOf(entry: ToolEntry): Json {
  return asRecord(entry.args);
}

export function resultOf(entry: ToolEntry): Json {
  return asRecord(entry.result);
}

/** A trimmed text field, or '' when it is missing or no text. */
export function textField(record: Json, key: string): string {
  const value = record[key];
  return typeof value === 'string' ? value.trim() : '';
}

export function firstText(record: Json, keys: string[]): string {
  for (const key of keys) {
    const value = textField(record, key);
    if (value) return value;
  }
  return '';
}

/** A count: an array's length, a number, or a text holding a whole number. */
export function countOf(value: unknown): number | null {
  if (Array.isArray(value)) return value.length;
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && /^\s*\d+\s*$/.test(value)) return Number(value);
  return null;
}

export function lowerStatus(entry: ToolEntry): string {
  return (entry.status ?? '').trim().toLowerCase();
}

/** Whether the call has finished: completed, failed or stopped (anything else is still running). */
export function hasEnded(entry: ToolEntry): boolean {
  return ['completed', 'failed', 'stopped'].includes(lowerStatus(entry));
}

/**
 * Whether the call was refused rather than run: a command the person declined
 * at its approval (the call's result says "rejected"), or the declined approval
 * step itself.
 */
export function isRefused(entry: ToolEntry): boolean {
  const result = resultOf(entry);
  if (entry.type === 'approval_resolved') return result.approved === false;
  return textField(result, 'status').toLowerCase() === 'rejected';
}

/** An approval step, shown beside the call it asks about and not counted as a call of its own. */
export function isApprovalStep(entry: ToolEntry | undefined): boolean {
  return Boolean(entry?.toolCallId?.startsWith('approval::'));
}
