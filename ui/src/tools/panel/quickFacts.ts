import { t } from '../../i18n/catalogue';
import '../../i18n/entries/tools';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';
import { cut } from '../../text/cut';
import { resolveFilesToolPath } from '../filesPath';
import { buildMcpActionSummary, type FactTone } from '../mcpAction';
import { localTime } from '../otherSummaries';
import { argsOf, asRecord, resultOf, textField, type Json, type ToolEntry, type ToolMap } from '../toolEntry';
import { IMAGE_TOOLS } from './fieldLabels';
import { imageModeLabel, imageStageLabel } from './valueLabels';

export interface QuickFact {
  label: string;
  value: string;
  tone: FactTone;
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const firstNum = (record: Json, keys: string[]) => keys.map((key) => num(record[key])).find((n) => n !== null) ?? null;

/** Bytes as "512 B", "1.5 KB", "12 MB": one decimal below ten, none from ten. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname || cut(address, 24);
  } catch {
    return cut(address, 24);
  }
}

const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

const SCOPES: Record<string, string> = { recommended: 'recommended', full_sweep: 'full', custom: 'custom' };

interface FactInput {
  entry: ToolEntry;
  name: string;
  tools: ToolMap;
  errorText: string;
  lang: UiLanguage;
}

function schedulerFacts(add: (key: string, value: string, tone?: FactTone) => void, args: Json, result: Json, lang: UiLanguage) {
  const mode = textField(args, 'trigger_mode') || textField(args, 'mode');
  const modes: Record<string, string> = { after_minutes: 'delay', at_local_datetime: 'specific' };
  if (mode) add('trigger', mode in modes ? t(`tools.scheduler.trigger.${modes[mode]}`, lang) : mode);
  const runAt = localTime(textField(result, 'trigger_at') || textField(result, 'one_time_at')) ?? textField(args, 'local_datetime');
  const minutes = num(args.after_minutes);
  if (runAt) add('runAt', runAt);
  else if (minutes !== null) add('delay', t('tools.scheduler.inMinutes', lang, { count: minutes }));
  const status = textField(result, 'status').toLowerCase();
  if (status === 'created') add('status', t('panel.fact.created', lang), 'success');
  else if (status === 'failed') add('status', t('panel.fact.failedStatus', lang), 'default');
  else if (status) add('status', status, 'default');
  const taskId = textField(asRecord(result.task), 'id') || textField(result, 'task_id');
  if (taskId) add('taskId', cut(taskId, 20), 'default');
}

function otherFacts(add: (key: string, value: string, tone?: FactTone) => void, input: FactInput) {
  const { entry, name, lang } = input;
  const args = argsOf(entry);
  const query = textField(args, 'query');
  if (query) add('query', cut(query, 28));
  const keywords = textField(args, 'keywords');
  if (keywords) add('keywords', cut(keywords, 26));
  const address = textField(args, 'url') || textField(args, 'link');
  if (address) add('host', hostOf(address));
  if (name === 'files') {
    const path = resolveFilesToolPath(entry, input.tools, 'path');
    if (path?.resolved) add('path', cut(path.shortPath, 24), 'default');
    else if (path) add('handle', cut(path.rawRef, 24), 'default');
  } else {
    const path = textField(args, 'path_ref') || textField(args, 'path');
    if (path) add('path', cut(lastSegment(path), 24), 'default');
  }
  const action = textField(args, 'action');
  if (action) {
    const lower = action.toLowerCase();
    const known = name === 'images' && (lower === 'inspect' || lower === 'analyze');
    add('action', known ? t(`panel.fact.action.${lower}`, lang) : action);
  }
  const result = entry.result;
  const record = resultOf(entry);
  const imageTool = IMAGE_TOOLS.includes(name);
  if (imageTool) {
    const stage = textField(record, 'stage') || textField(args, 'stage');
    if (stage) add('stage', imageStageLabel(stage, lang));
    const mode = textField(args, 'mode');
    if (mode) add('mode', imageModeLabel(mode, lang));
  }
  if (name === 'images') {
    const instruction = textField(args, 'instruction');
    if (instruction) add('instruction', cut(instruction, 26));
    if (Array.isArray(args.images)) add('images', String(args.images.length));
  }
  if (Array.isArray(result)) add('items', String(result.length));
  else if (result && typeof result === 'object') {
    const summary: Json = { ...asRecord(record.result_summary), ...record };
    const matched = firstNum(summary, ['matched_total', 'total_hits', 'total_available']);
    if (matched !== null) add('matched', String(matched));
    else {
      const total = firstNum(summary, ['total', 'total_count']);
      if (total !== null) add('total', String(total));
    }
    const success = num(summary.success_count);
    if (success !== null) add('success', String(success), 'success');
    const failed = firstNum(summary, ['failed_count', 'failed']);
    if (failed !== null) add('failed', String(failed), failed > 0 ? 'danger' : 'info');
    const downloaded = num(summary.downloaded);
    if (downloaded !== null) add('downloaded', String(downloaded), 'success');
    if (Array.isArray(summary.patents)) add('patents', String(summary.patents.length));
    const list = Array.isArray(summary.results) ? summary.results : Array.isArray(summary.items) ? summary.items : null;
    const results = list ? list.length : firstNum(summary, ['returned_count', 'row_count']);
    if (results !== null) add('results', String(results));
    if (imageTool) {
      const analyzed = num(summary.images_analyzed);
      if (analyzed !== null) add('analyzed', String(analyzed), 'success');
      const batch = num(summary.batch_index);
      const batches = num(summary.batch_count);
      if (batch !== null && batches !== null) add('batch', `${batch}/${batches}`);
      const inScope = num(summary.total_in_scope);
      const remaining = num(summary.remaining);
      if (inScope !== null && remaining !== null) add('progress', `${inScope - remaining}/${inScope}`, 'success');
      if (remaining !== null) add('remaining', String(remaining));
      const scope = textField(summary, 'scope') || textField(args, 'scope');
      if (scope) add('scope', scope in SCOPES ? t(`tools.images.scope.${SCOPES[scope]}`, lang) : scope);
    }
    const size = num(summary.file_size);
    if (size !== null && size >= 0) add('size', formatFileSize(size), 'default');
  }
  if (typeof entry.step === 'number') add('step', String(entry.step), 'default');
  if ((entry.status ?? '').toLowerCase() === 'failed' && input.errorText) add('error', cut(input.errorText, 28), 'danger');
}

/** At most five facts of a call, none repeating a label with its value. */
export function buildQuickFacts(input: FactInput): QuickFact[] {
  const { entry, name, lang } = input;
  if (name === 'mcp') return buildMcpActionSummary(entry.args, entry.result, lang).quickFacts;
  const facts: QuickFact[] = [];
  const add = (key: string, value: string, tone: FactTone = 'info') => {
    const label = t(`panel.fact.${key}`, lang);
    if (value !== '' && !facts.some((fact) => fact.label === label && fact.value === value)) facts.push({ label, value, tone });
  };
  if (name === 'scheduler') schedulerFacts(add, argsOf(entry), resultOf(entry), lang);
  else otherFacts(add, input);
  return facts.slice(0, 5);
}
