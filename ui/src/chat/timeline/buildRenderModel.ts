import { isTextItem } from '../progress/progressModel';
import type { ProgressItem } from '../progress/types';
import {
  extractImagePreviewSourcesFromArtifacts,
  extractImagePreviewSourcesFromToolContext,
  inferToolOutputFilePath,
} from '../../render/toolImages';
import { isLocalImagePath, type ImageAssetMap } from '../../render/imageSources';
import { resolveFilesToolPath } from '../../tools/filesPath';
import { shouldHideToolLine } from '../../tools/hiddenLines';
import { asRecord, isApprovalStep, isRefused, textField, type ToolEntry, type ToolMap } from '../../tools/toolEntry';
import { behavioralToolName } from '../../tools/toolNames';
import { skillsAction } from '../../tools/skillsSummary';
import { applyFinalTextToStreamRenderModel } from './finalText';
import { toolMapOf } from './toolMap';
import {
  buildSkillOperationDisplayProgress,
  buildSkillOperationSnapshots,
  buildSkillOperationToolCallId,
  extractSkillMutationReceiptPaths,
  type SkillOperationSnapshot,
} from './skillOperations';
import { emptyRenderModel, pushChunk, type StreamRenderModel, type TimelineItem } from './renderModel';
import { appendTextDeltaToChunks, finalizeActiveTextChunks } from './textChunks';

export interface RenderModelInput {
  progressHistory: ProgressItem[];
  fallbackText: string;
  finalText: string;
  finalTextMode: boolean;
  imageAssets: ImageAssetMap;
  groupTools: boolean;
  /** A running turn keeps its last text chunk active so it may still grow. */
  streaming?: boolean;
}

const WRITE_ACTIONS = new Set(['write', 'append', 'materialize']);
const MALFORMED_REASONS = new Set(['missing_tool_arguments', 'invalid_or_truncated_tool_arguments']);
const MALFORMED_CATEGORIES = new Set(['missing_fields', 'invalid_arguments']);

const lower = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

/** The call an approval's id names ("approval::<call>" or "approval::<call>::..."); empty for any other id. */
function guardedCallIdOf(id: string): string {
  return id.startsWith('approval::') ? id.slice('approval::'.length).split('::')[0] : '';
}

function filesAction(entry: ProgressItem): string {
  const args = asRecord(entry.args);
  const result = asRecord(entry.result);
  return lower(args.action) || lower(args.action_hint) || lower(result.action_hint) || lower(result.action);
}

function writtenFilePath(entry: ProgressItem, tools: ToolMap): string | null {
  if (lower(entry.toolName) !== 'files' || lower(entry.status) !== 'completed') return null;
  if (!WRITE_ACTIONS.has(filesAction(entry))) return null;
  return resolveFilesToolPath(entry, tools, 'path')?.resolvedPath ?? null;
}

function isRetryableMalformedFailure(entry: ProgressItem): boolean {
  if (lower(entry.status) !== 'failed') return false;
  const result = asRecord(entry.result);
  if (result.retryable !== true && result.__RETRYABLE !== true) return false;
  const error = String(result.error ?? result.__ERROR ?? '').toLowerCase();
  return (
    error.includes('tool call rejected - malformed arguments') ||
    MALFORMED_REASONS.has(lower(result.reason ?? result.__REASON)) ||
    MALFORMED_CATEGORIES.has(lower(result.category))
  );
}

/** Drops replanned steps: the marker entries and every entry of a step that was replanned. */
function withoutReplannedSteps(history: ProgressItem[]): { entries: ProgressItem[]; replannedSteps: Set<number> } {
  const replannedSteps = new Set<number>();
  for (const entry of history) if (entry.type === 'step_replanned' && entry.step !== undefined) replannedSteps.add(entry.step);
  const entries = history.filter((e) => e.type !== 'step_replanned' && !(e.step !== undefined && replannedSteps.has(e.step)));
  return { entries, replannedSteps };
}

/** The timeline as the walk over the history left it, before the turn's end is applied. */
export interface WalkedRenderModel {
  model: StreamRenderModel;
  replannedSteps: Set<number>;
  skillOperationCount: number;
}

/** Walks the history in order: text blocks, tool lines with their images and files, compactions. */
export function walkProgressHistory(history: ProgressItem[], imageAssets: ImageAssetMap): WalkedRenderModel {
  const { entries, replannedSteps } = withoutReplannedSteps(history);
  const model = emptyRenderModel();
  model.toolMap = toolMapOf(entries);
  const tools: ToolMap = new Map(Object.entries(model.toolMap));

  const written = new Set<string>();
  for (const entry of Object.values(model.toolMap)) {
    const path = writtenFilePath(entry, tools);
    if (path) written.add(path);
  }
  const hiddenByRetry = (entry: ProgressItem) => {
    if (!isRetryableMalformedFailure(entry)) return false;
    const path = resolveFilesToolPath(entry, tools, 'path')?.resolvedPath;
    return !!path && written.has(path);
  };

  const snapshots = buildSkillOperationSnapshots(entries);
  const coveredCalls = new Set(snapshots.flatMap((s) => s.toolCallIds));
  const anchored = new Map<number, SkillOperationSnapshot[]>();
  for (const snapshot of snapshots) anchored.set(snapshot.anchorIndex, [...(anchored.get(snapshot.anchorIndex) ?? []), snapshot]);

  // The approvals of each call ("approval::<call>" and "approval::<call>::<what>"), drawn just
  // before it: an approval that arrives after the call's images stays with its call.
  const approvalsOf = new Map<string, string[]>();
  for (const id of Object.keys(model.toolMap)) {
    const guarded = guardedCallIdOf(id);
    if (guarded && model.toolMap[guarded]) approvalsOf.set(guarded, [...(approvalsOf.get(guarded) ?? []), id]);
  }
  const shownCalls = new Set<string>();
  const shownFiles = new Set<string>();
  const addToolItem = (id: string, entry: ProgressItem) => {
    finalizeActiveTextChunks(model);
    model.timelineItems.push({ kind: 'tool', id: `tool-${id}`, toolCallId: id });
    const toolName = behavioralToolName({ toolName: entry.toolName ?? '', mcpOriginalName: entry.mcpOriginalName }) ?? entry.toolName ?? '';
    const outputFile = inferToolOutputFilePath(toolName, entry.args, entry.result);
    let images = extractImagePreviewSourcesFromArtifacts(entry.artifacts ?? [], imageAssets);
    if (images.length === 0) {
      images = extractImagePreviewSourcesFromToolContext(
        { toolName, args: entry.args, result: entry.result, outputFile, status: entry.status },
        imageAssets,
      );
    }
    if (images.length > 0) {
      const position = model.timelineItems.length;
      model.timelineItems.push({ kind: 'images', id: `images-${id}-${entry.step ?? 0}-${position}`, key: id, sources: images });
    }
    const receiptPaths =
      lower(entry.toolName) === 'skills' && lower(entry.status) === 'completed'
        ? extractSkillMutationReceiptPaths(entry.result, skillsAction(entry))
        : [];
    for (const path of [outputFile ?? '', ...receiptPaths]) {
      if (!path || isLocalImagePath(path) || shownFiles.has(path)) continue;
      shownFiles.add(path);
      model.timelineItems.push({ kind: 'file', id: `file-${path}`, path });
    }
  };
  const showTool = (id: string) => {
    if (shownCalls.has(id)) return;
    const guarded = guardedCallIdOf(id);
    if (guarded && model.toolMap[guarded] && !shownCalls.has(guarded) && !coveredCalls.has(guarded)) return showTool(guarded);
    shownCalls.add(id);
    for (const approvalId of approvalsOf.get(id) ?? []) showTool(approvalId);
    const entry = model.toolMap[id];
    if (!entry || hiddenByRetry(entry) || shouldHideToolLine(entry, tools)) return;
    addToolItem(id, entry);
  };
  // The operation's line stands for all its entries, so the hiding rules of single skills lines do not apply.
  const showSkillOperation = (snapshot: SkillOperationSnapshot) => {
    const display = buildSkillOperationDisplayProgress(snapshot);
    if (!display) return;
    const id = buildSkillOperationToolCallId(snapshot.operationId);
    model.toolMap[id] = display;
    addToolItem(id, display);
  };

  entries.forEach((entry, index) => {
    for (const snapshot of anchored.get(index) ?? []) showSkillOperation(snapshot);
    if (isTextItem(entry)) {
      if (entry.text) appendTextDeltaToChunks(model, entry.text, entry.step ?? 1);
    } else if (entry.type === 'context_compaction') {
      finalizeActiveTextChunks(model);
      model.timelineItems.push({
        kind: 'context_compaction',
        id: `context-compaction-${entry.step ?? 0}-${entry.timestamp ?? 0}`,
        progress: entry,
      });
    } else if (entry.toolCallId && !coveredCalls.has(entry.toolCallId)) {
      showTool(entry.toolCallId);
    }
  });
  return { model, replannedSteps, skillOperationCount: snapshots.length };
}

/** A finished turn's steps that never reported their end (a lost event, a run cut off by a restart) as stopped. */
function settledToolMap(toolMap: Record<string, ProgressItem>): Record<string, ProgressItem> {
  let settled: Record<string, ProgressItem> | null = null;
  for (const [id, entry] of Object.entries(toolMap)) {
    if (statusClass(entry.status) !== 'running') continue;
    settled ??= { ...toolMap };
    settled[id] = { ...entry, status: 'stopped' };
  }
  return settled ?? toolMap;
}

/**
 * Applies the turn's end to a copy of a walked model (the walked one may still grow):
 * unless streaming, closes the active chunk and settles steps still open; reconciles the
 * final text or falls back to the stored text, and groups tool calls.
 */
export function finishStreamRenderModel(walked: StreamRenderModel, input: RenderModelInput): StreamRenderModel {
  const model: StreamRenderModel = {
    timelineItems: [...walked.timelineItems],
    textChunks: walked.textChunks.map((chunk) => ({ ...chunk })),
    toolMap: input.streaming ? walked.toolMap : settledToolMap(walked.toolMap),
    nextTextChunkOrdinal: walked.nextTextChunkOrdinal,
  };
  if (!input.streaming) finalizeActiveTextChunks(model);

  if (input.finalTextMode && input.finalText) {
    const questionFailed = Object.values(model.toolMap).some((e) => lower(e.toolName) === 'ask' && lower(e.status) === 'failed');
    applyFinalTextToStreamRenderModel(model, input.finalText, questionFailed);
  } else if (model.textChunks.length === 0 && input.fallbackText) {
    pushChunk(model, input.fallbackText, 1, 'stable');
  }
  if (input.groupTools) model.timelineItems = groupToolItems(model.timelineItems, model.toolMap);
  return model;
}

/** The ordered timeline of a turn: text blocks, tool lines with their images and files, compactions. */
export function buildStreamRenderModel(input: RenderModelInput): StreamRenderModel {
  return finishStreamRenderModel(walkProgressHistory(input.progressHistory, input.imageAssets).model, input);
}

export type GroupKind = 'result_reuse' | 'search' | 'files' | 'exec' | 'python';

const SEARCH_TOOLS = new Set(['search', 'web_search', 'quillop_search', 'patent_search']);

/** The group a completed call joins, or null when it stays on its own. */
export function toolGroupKey(entry: ProgressItem): { kind: GroupKind; key: string } | null {
  if (lower(entry.status) !== 'completed') return null;
  const name = lower(entry.toolName);
  const behavioural = lower(behavioralToolName({ toolName: entry.toolName ?? '', mcpOriginalName: entry.mcpOriginalName }));
  const args = asRecord(entry.args);
  const result = asRecord(entry.result);
  if (name === 'tool_result_read') return { kind: 'result_reuse', key: 'result_reuse' };
  if (SEARCH_TOOLS.has(name) || SEARCH_TOOLS.has(behavioural)) {
    const query = textField(args, 'query') || textField(args, 'semantic_query') || textField(args, 'semanticQuery');
    return query ? { kind: 'search', key: `${name}::${query.toLowerCase()}` } : null;
  }
  if (name === 'files') {
    const action = filesAction(entry);
    const path = textField(args, 'path') || textField(args, 'path_ref') || textField(result, 'path');
    if (!path || !['cat', 'head', 'tail', 'grep', 'find'].includes(action)) return null;
    const kind = action === 'grep' || action === 'find' ? action : 'read';
    const pattern = kind === 'read' ? '' : `::${textField(args, 'pattern').toLowerCase()}`;
    return { kind: 'files', key: `${kind}::${path.toLowerCase()}${pattern}` };
  }
  if (name === 'exec') {
    const action = lower(args.action) || lower(result.action);
    const pid = textField(result, 'process_id') || textField(args, 'process_id');
    if (!pid || !['run', 'status', 'write', 'stop'].includes(action)) return null;
    return { kind: 'exec', key: pid.toLowerCase() };
  }
  if (name === 'python' && lower(args.action) === 'run') {
    const ref = textField(args, 'script_ref');
    if (ref) return { kind: 'python', key: `ref::${ref.toLowerCase()}` };
    const script = typeof args.script === 'string' ? args.script : '';
    if (script) return { kind: 'python', key: `script::${script}` };
  }
  return null;
}

/** Merges runs of consecutive tool items with the same group into one group item. */
export function groupToolItems(items: TimelineItem[], toolMap: Record<string, ProgressItem>): TimelineItem[] {
  const out: TimelineItem[] = [];
  let run: Extract<TimelineItem, { kind: 'tool' }>[] = [];
  let runKey = '';
  const flush = () => {
    if (run.length === 1) out.push(run[0]);
    if (run.length > 1) {
      const ids = run.map((r) => r.toolCallId);
      out.push({ kind: 'tool_group', id: `tool-group-${ids[0]}-${ids[ids.length - 1]}`, toolCallIds: ids });
    }
    run = [];
    runKey = '';
  };
  for (const item of items) {
    const group = item.kind === 'tool' ? toolGroupKey(toolMap[item.toolCallId]) : null;
    if (item.kind !== 'tool' || !group) {
      flush();
      out.push(item);
      continue;
    }
    const key = `${group.kind}|${group.key}`;
    if (run.length > 0 && key !== runKey) flush();
    run.push(item);
    runKey = key;
  }
  flush();
  return out;
}

export type StatusClass = 'running' | 'completed' | 'failed' | 'stopped';

export interface ToolActivityBlock {
  id: string;
  items: TimelineItem[];
  stats: { total: number; running: number; completed: number; failed: number; stopped: number; latestStatus: StatusClass };
}

export function statusClass(status: unknown): StatusClass {
  const s = lower(status);
  return s === 'completed' || s === 'failed' || s === 'stopped' ? s : 'running';
}

/** The status a step shows: a finished call that was refused shows as stopped, not as done. */
export function stepStatus(entry: ToolEntry | undefined): StatusClass {
  const cls = statusClass(entry?.status);
  return cls === 'completed' && entry && isRefused(entry) ? 'stopped' : cls;
}

export type TimelineSegment = { kind: 'item'; item: TimelineItem } | { kind: 'block'; block: ToolActivityBlock };

/** Consecutive tool and tool group items become one activity block with its call counts. */
export function segmentTimeline(items: TimelineItem[], toolMap: Record<string, ProgressItem>): TimelineSegment[] {
  const segments: TimelineSegment[] = [];
  let block: ToolActivityBlock | null = null;
  for (const item of items) {
    if (item.kind !== 'tool' && item.kind !== 'tool_group') {
      block = null;
      segments.push({ kind: 'item', item });
      continue;
    }
    if (!block) {
      block = {
        id: `tool-activity-${item.id}`,
        items: [],
        stats: { total: 0, running: 0, completed: 0, failed: 0, stopped: 0, latestStatus: 'running' },
      };
      segments.push({ kind: 'block', block });
    }
    block.items.push(item);
    for (const id of item.kind === 'tool' ? [item.toolCallId] : item.toolCallIds) {
      // An approval belongs to the call it asks about: one call, counted once. A block of
      // approvals alone (their call hidden) shows their own state, never a running spinner
      // once they are settled.
      if (isApprovalStep(toolMap[id])) {
        if (block.stats.total === 0) block.stats.latestStatus = stepStatus(toolMap[id]);
        continue;
      }
      const cls = stepStatus(toolMap[id]);
      block.stats.latestStatus = cls;
      block.stats.total += 1;
      block.stats[cls] += 1;
    }
  }
  return segments;
}

export interface TextDisplay {
  text: string;
  state: 'active' | 'stable';
}

/**
 * A run of text items of one step (the chunks of one streamed text) shows as one text on its first
 * item, the others hidden: the answer keeps one drawing while it grows chunk by chunk and once it
 * has ended. The run is active while its last chunk is.
 */
export function resolveTextDisplay(model: StreamRenderModel): { displayByItemId: Map<string, TextDisplay>; hiddenItemIds: Set<string> } {
  const chunks = new Map(model.textChunks.map((c) => [c.id, c]));
  const displayByItemId = new Map<string, TextDisplay>();
  const hiddenItemIds = new Set<string>();
  let run: { itemId: string; step: number } | null = null;
  for (const item of model.timelineItems) {
    const chunk = item.kind === 'text' ? chunks.get(item.chunkId) : undefined;
    if (!chunk) {
      run = null;
      continue;
    }
    const shown = run && run.step === chunk.step ? displayByItemId.get(run.itemId) : undefined;
    if (run && shown) {
      hiddenItemIds.add(item.id);
      displayByItemId.set(run.itemId, { text: shown.text + chunk.text, state: chunk.state });
      continue;
    }
    run = { itemId: item.id, step: chunk.step };
    displayByItemId.set(item.id, { text: chunk.text, state: chunk.state });
  }
  return { displayByItemId, hiddenItemIds };
}
