import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { cut } from '../text/cut';
import { resolveFilesToolPath } from './filesPath';
import { filesAction } from './filesSummary';
import { argsOf, resultOf, textField, type ToolEntry, type ToolMap } from './toolEntry';
import { getToolDisplayInfo, type ToolIcon } from './toolIdentity';

export type ToolGroupKind = 'result_reuse' | 'search' | 'files' | 'exec' | 'python' | 'other';

export interface ToolGroupSummary {
  headline: string;
  chips: string[];
  icon: ToolIcon;
}

function stepChip(entries: ToolEntry[], lang: UiLanguage): string[] {
  const steps = entries.map((entry) => entry.step).filter((step): step is number => typeof step === 'number' && Number.isFinite(step));
  if (steps.length === 0) return [];
  const first = Math.min(...steps);
  const last = Math.max(...steps);
  return [first === last ? t('tools.group.step', lang, { step: first }) : t('tools.group.steps', lang, { first, last })];
}

const fieldOf = (entry: ToolEntry, key: string) => textField(resultOf(entry), key) || textField(argsOf(entry), key);

/** The summary of a group of calls shown as one line. */
export function buildToolGroupSummary(entries: ToolEntry[], kind: ToolGroupKind, lang: UiLanguage, tools: ToolMap): ToolGroupSummary {
  const n = entries.length;
  const chips = stepChip(entries, lang);
  const icon = entries[0] ? getToolDisplayInfo(entries[0], lang).icon : 'terminal';
  let headline: string;
  switch (kind) {
    case 'result_reuse': {
      const sources = new Set(entries.map((entry) => fieldOf(entry, 'artifact_ref')).filter(Boolean));
      chips.push(sources.size === 1 ? t('tools.group.oneSource', lang) : t('tools.group.sources', lang, { count: sources.size }));
      const pointers = entries.map((entry) => textField(resultOf(entry), 'json_pointer_applied') || textField(argsOf(entry), 'json_pointer'));
      const distinct = new Set(pointers.filter(Boolean));
      if (distinct.size === 1 && pointers.every(Boolean)) chips.push(cut([...distinct][0], 56));
      else if (distinct.size > 1) chips.push(t('tools.group.slices', lang, { count: distinct.size }));
      headline = sources.size > 1 ? t('tools.group.reusedAcross', lang, { count: n, sources: sources.size }) : t('tools.group.reused', lang, { count: n });
      break;
    }
    case 'search': {
      const query = entries[0] ? textField(argsOf(entries[0]), 'query') || textField(argsOf(entries[0]), 'semantic_query') : '';
      if (query) chips.push(cut(query, 56));
      headline = t('tools.group.searches', lang, { count: n });
      break;
    }
    case 'files': {
      const first = entries[0];
      const path = first ? resolveFilesToolPath(first, tools, 'path') : null;
      if (path) chips.push(cut(path.basename, 48));
      const action = first ? filesAction(first) : '';
      const pattern = first ? textField(argsOf(first), 'pattern') : '';
      if ((action === 'grep' || action === 'find') && pattern) chips.push(cut(pattern, 48));
      headline = t('tools.group.fileReads', lang, { count: n });
      break;
    }
    case 'exec': {
      const id = entries.map((entry) => fieldOf(entry, 'process_id')).find(Boolean);
      if (id) chips.push(t('tools.group.process', lang, { value: cut(id, 28) }));
      const command = entries.map((entry) => textField(argsOf(entry), 'command')).find(Boolean);
      if (command) chips.push(t('tools.group.command', lang, { value: cut(command, 44) }));
      const last = entries[n - 1];
      if (last) {
        const action = textField(argsOf(last), 'action').toLowerCase();
        const status = textField(resultOf(last), 'status').toLowerCase();
        if (action === 'stop') chips.push(t('tools.group.stopped', lang));
        else if (action === 'write') chips.push(t('tools.group.inputSent', lang));
        else if (status === 'running') chips.push(t(resultOf(last).stdin_open === true ? 'tools.group.runningInteractive' : 'tools.group.running', lang));
        else if (action === 'run') chips.push(t('tools.group.started', lang));
      }
      headline = t('tools.group.commandUpdates', lang, { count: n });
      break;
    }
    case 'python': {
      const script = entries.map((entry) => textField(argsOf(entry), 'script_ref') || textField(argsOf(entry), 'script')).find(Boolean);
      if (script) chips.push(t('tools.group.script', lang, { value: cut(script, 40) }));
      const lastRun = [...entries].reverse().find((entry) => textField(argsOf(entry), 'action').toLowerCase() === 'run');
      if (lastRun) {
        const result = resultOf(lastRun);
        const outcome = textField(result, 'summary') || textField(result, 'message');
        const files = Array.isArray(result.result_files) ? result.result_files.length : Array.isArray(result.files_written) ? result.files_written.length : null;
        if (outcome) chips.push(cut(outcome, 44));
        else if (files !== null) chips.push(t('tools.chip.files', lang, { count: files }));
      }
      headline = t('tools.group.pythonRuns', lang, { count: n });
      break;
    }
    default:
      headline = n === 1 ? t('tools.group.toolCall', lang) : t('tools.group.toolCalls', lang, { count: n });
  }
  return { headline, chips, icon };
}

export interface CompactionFacts {
  estimatedTotalTokensBefore?: number | null;
  estimatedTotalTokensAfter?: number | null;
  estimatedTokensBefore?: number | null;
  estimatedTokensAfter?: number | null;
  triggerTokens?: number | null;
  budgetTokens?: number | null;
}

const grouped = (value: number | null | undefined) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.round(value).toLocaleString('en-US') : '0';

export function formatCompactionTooltip(entry: CompactionFacts, lang: UiLanguage): string {
  return t('tools.compaction', lang, {
    before: grouped(entry.estimatedTotalTokensBefore ?? entry.estimatedTokensBefore),
    after: grouped(entry.estimatedTotalTokensAfter ?? entry.estimatedTokensAfter),
    trigger: grouped(entry.triggerTokens || entry.budgetTokens),
  });
}
