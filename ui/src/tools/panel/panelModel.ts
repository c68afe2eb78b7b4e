// What the tool result panel shows of one call, as plain data.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';
import { localizeMcpActionValues, mcpPrimaryText } from '../mcpAction';
import { argsOf, lowerStatus, resultOf, textField, type Json, type ToolEntry, type ToolMap } from '../toolEntry';
import { getToolDisplayInfo, type ToolDisplayInfo } from '../toolIdentity';
import { normalizeToolName } from '../toolNames';
import { resultErrorText } from './errorText';
import { buildFollowUpCards, type FollowUpCard } from './followUpCards';
import { resolveFilesToolPath } from '../filesPath';
import { inferToolOutputFilePath } from '../../render/toolImages';
import type { ToolResultAttachment } from '../../generated/records';
import { buildQuickFacts, type QuickFact } from './quickFacts';
import { cleanResultForDisplay, hasDetailValue } from './resultCleaning';
import { argumentRows, commandPreviewOf, inputSectionTitle, resultSectionTitle, shownPanelArguments, type ArgumentRow } from './sections';

export type StatusChipState = 'result_failed' | 'partial' | 'completed' | 'failed' | 'working' | 'stopped';
export type StatusTone = 'success' | 'warning' | 'error' | 'info';
export type DetailMode = 'result_reuse' | 'context_receipt' | 'patent_fetch' | 'generic' | 'none';

export interface ToolResultPanelModel {
  info: ToolDisplayInfo;
  title: string;
  aliasLabel?: string;
  panelMetaPills: string[];
  quickFacts: QuickFact[];
  statusChip: { state: StatusChipState; label: string; tone: StatusTone };
  inputSection: {
    visible: boolean;
    title: string;
    commandPreviewLabel: string;
    commandPreview: string | null;
    argumentEntryCount: number;
    rows: ArgumentRow[];
  };
  resultSection: {
    title: string;
    bodyState: 'ready' | 'empty' | 'working';
    errorSummary: string | null;
    detailMode: DetailMode;
    detailValue: unknown;
    hasResultDetailValue: boolean;
    showFollowUpAccess: boolean;
    followUpAccessCount: number;
    followUpCards: FollowUpCard[];
    imageSourceCount: number;
    /** A command's standard output and error, shown as text before its other fields. */
    streamTexts: StreamText[];
  };
  filePreview: { visible: boolean; outputFilePath: string | null };
  rawJson: { visible: boolean };
}

export interface StreamText {
  key: 'stdout' | 'stderr';
  label: string;
  text: string;
}

const STREAM_KEYS = ['stdout', 'stderr'] as const;

/**
 * An exec result's output streams as texts, and its other fields without
 * them; any other result, or one without output, is left as it is.
 */
export function splitStreamTexts(name: string, value: unknown, lang: UiLanguage): { streamTexts: StreamText[]; rest: unknown } {
  if (name !== 'exec' || !value || typeof value !== 'object' || Array.isArray(value)) return { streamTexts: [], rest: value };
  const record = value as Json;
  const streamTexts: StreamText[] = [];
  const rest: Json = {};
  for (const [key, field] of Object.entries(record)) {
    const stream = STREAM_KEYS.find((k) => k === key);
    if (stream && typeof field === 'string') {
      if (field.trim() !== '') streamTexts.push({ key: stream, label: t(`panel.stream.${stream}`, lang), text: field });
    } else {
      rest[key] = field;
    }
  }
  streamTexts.sort((a, b) => STREAM_KEYS.indexOf(a.key) - STREAM_KEYS.indexOf(b.key));
  return { streamTexts, rest };
}

export interface PanelContext {
  /** The turn's calls by id, for handles that an earlier call resolved. */
  tools: ToolMap;
  lang: UiLanguage;
}

/** The name that picks titles and rules: the semantic one, else the tool's own. */
export function panelToolName(entry: ToolEntry, info: ToolDisplayInfo): string {
  return info.semanticToolName ?? normalizeToolName(entry.toolName);
}

const TONES: Record<StatusChipState, StatusTone> = {
  completed: 'success', partial: 'warning', failed: 'error', result_failed: 'error', working: 'info', stopped: 'error',
};

export function statusChipOf(entry: ToolEntry, lang: UiLanguage): ToolResultPanelModel['statusChip'] {
  const status = lowerStatus(entry);
  const resultStatus = textField(resultOf(entry), 'status').toLowerCase();
  let state: StatusChipState;
  if (status !== 'failed' && resultStatus === 'error') state = 'result_failed';
  else if (status === 'completed') state = resultStatus === 'partial' ? 'partial' : 'completed';
  else if (status === 'failed') state = 'failed';
  // A call the turn's stop ended will not finish: it must not keep saying it works.
  else if (status === 'stopped') state = 'stopped';
  else state = 'working';
  return { state, label: t(`panel.status.${state}`, lang), tone: TONES[state] };
}

const isFinished = (status: string) => status === 'completed' || status === 'failed' || status === 'stopped';

function detailModeOf(entry: ToolEntry, info: ToolDisplayInfo, name: string, hasValue: boolean): DetailMode {
  if (!hasValue) return 'none';
  if (name === 'tool_result_read') return 'result_reuse';
  if (textField(resultOf(entry), 'mode') === 'tool_result_v2') return 'context_receipt';
  if (info.behavioralToolName === 'patent_fetch' || name === 'patent_fetch') return 'patent_fetch';
  return 'generic';
}

function isSkillsResourceRead(name: string, args: Json): boolean {
  return name === 'skills' && textField(args, 'action').toLowerCase() === 'read_resource';
}

const WRITING_ACTIONS = new Set(['write', 'append', 'materialize']);

/** The file the call wrote: the resolved path of a files write, else what the call shows. */
export function outputFilePathOf(entry: ToolEntry, tools: ToolMap): string | null {
  const name = normalizeToolName(entry.toolName);
  if (name === 'files' && WRITING_ACTIONS.has(textField(argsOf(entry), 'action').toLowerCase())) {
    const resolved = resolveFilesToolPath(entry, tools, 'path');
    if (resolved?.resolved) return resolved.resolvedPath;
  }
  return inferToolOutputFilePath(entry.toolName ?? '', entry.args, entry.result);
}

/** The panel's model of one call. */
export function buildToolResultPanelModel(entry: ToolEntry & { artifacts?: ToolResultAttachment[] }, context: PanelContext): ToolResultPanelModel {
  const { lang, tools } = context;
  const info = getToolDisplayInfo(entry, lang);
  const name = panelToolName(entry, info);
  const status = lowerStatus(entry);
  const title = name === 'mcp' ? mcpPrimaryText(argsOf(entry), resultOf(entry), lang) : info.friendlyName || t('panel.title.fallback', lang);
  // Only a failed call shows its error text; a large text result is not read twice.
  const errorText = status !== 'failed' || entry.result === undefined || entry.result === null ? '' : resultErrorText(entry.result, lang);

  const shown = shownPanelArguments(entry, name, tools);
  const rows = argumentRows(shown, name, lang);
  const commandPreview = commandPreviewOf(name, argsOf(entry));

  const hasResult = entry.result !== undefined && entry.result !== null;
  const cleaned = hasResult ? cleanResultForDisplay(entry.result, isSkillsResourceRead(name, argsOf(entry))) : undefined;
  const { streamTexts, rest: detailValue } = splitStreamTexts(name, name === 'mcp' ? localizeMcpActionValues(cleaned, lang) : cleaned, lang);
  const hasValue = hasResult && hasDetailValue(detailValue);
  let bodyState: 'ready' | 'empty' | 'working' = 'ready';
  const outputFilePath = outputFilePathOf(entry, tools);
  const isReceipt = textField(resultOf(entry), 'mode') === 'tool_result_v2';
  const showFollowUpAccess = hasResult && !isReceipt && name !== 'tool_result_read';
  const followUpCards = showFollowUpAccess
    ? buildFollowUpCards({ toolName: name, args: entry.args, result: entry.result, artifacts: entry.artifacts, outputFilePath, lang })
    : [];
  if (!hasResult) bodyState = isFinished(status) ? 'empty' : 'working';

  return {
    info,
    title,
    aliasLabel: info.aliasLabel,
    panelMetaPills: info.panelMetaPills ?? [],
    quickFacts: buildQuickFacts({ entry, name, tools, errorText, lang }),
    statusChip: statusChipOf(entry, lang),
    inputSection: {
      visible: commandPreview !== null || rows.length > 0,
      title: inputSectionTitle(name, info, lang),
      commandPreviewLabel: t('panel.commandPreview', lang),
      commandPreview,
      argumentEntryCount: rows.length,
      rows,
    },
    resultSection: {
      title: resultSectionTitle(name, info, entry, lang),
      bodyState,
      errorSummary: errorText || null,
      detailMode: detailModeOf(entry, info, name, hasValue),
      detailValue,
      hasResultDetailValue: hasValue,
      showFollowUpAccess,
      followUpAccessCount: followUpCards.length,
      followUpCards,
      imageSourceCount: 0,
      streamTexts,
    },
    filePreview: { visible: status === 'completed' && !!outputFilePath, outputFilePath },
    rawJson: { visible: hasResult },
  };
}
