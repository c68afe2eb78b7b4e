import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { valueChip, type Chip } from './argumentChips';
import { cut } from '../text/cut';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, asRecord, hasEnded, isRefused, lowerStatus, resultOf, textField, type Json, type ToolEntry } from './toolEntry';

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function nextStep(key: string, lang: UiLanguage, vars?: Record<string, string>): Chip {
  return valueChip('tools.next', t(key, lang, vars), 72, lang);
}

/** "830ms", "4.2s", "12s", "3m 5s". */
export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const seconds = ms / 1000;
  if (seconds < 10) return `${seconds.toFixed(1)}s`;
  if (seconds < 60) return `${Math.round(seconds)}s`;
  return `${Math.floor(seconds / 60)}m ${Math.round(seconds % 60)}s`;
}

/** The runtime sync state of a result's `runtime_sync` (or a runtime result itself), or null. */
export function runtimeSyncChip(value: unknown, lang: UiLanguage): { chip: Chip; status: string } | null {
  const record = asRecord(value);
  const status = textField(record, 'status').toLowerCase();
  const mode = textField(record, 'mode').toLowerCase();
  const skillMode = mode === 'skill_system_python' || mode === 'isolated';
  const keys: Record<string, string> = {
    deferred: 'tools.runtimeSync.deferred',
    ready: skillMode ? 'tools.runtimeSync.skillReady' : 'tools.runtimeSync.sessionReady',
    applied: skillMode ? 'tools.runtimeSync.skillApplied' : 'tools.runtimeSync.sessionApplied',
    failed: 'tools.runtimeSync.failed',
  };
  return status in keys ? { chip: { text: t(keys[status], lang) }, status } : null;
}

function commandLine(args: Json): string {
  const command = textField(args, 'command');
  const rest = Array.isArray(args.args) ? args.args.filter((a) => typeof a === 'string') : [];
  return [command, ...rest].filter(Boolean).join(' ');
}

export function execSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const action = (textField(args, 'action') || textField(result, 'action')).toLowerCase();
  const background = args.background === true || result.background === true;
  const orphaned = result.orphaned === true;
  const processStatus = textField(result, 'status').toLowerCase();
  const stdinOpen = result.stdin_open === true;
  const processId = textField(result, 'process_id') || textField(args, 'process_id');
  let headline: string;
  if (isRefused(entry)) headline = t('tools.exec.refused', lang);
  else if (action === 'run' && !background && !hasEnded(entry)) headline = t('tools.exec.runningCommand', lang);
  else if (action === 'run') headline = t(background ? 'tools.exec.backgroundStarted' : 'tools.exec.finished', lang);
  else if (action === 'status') {
    headline = t(orphaned ? 'tools.exec.inspectOnly' : processStatus === 'running' ? 'tools.exec.running' : 'tools.exec.statusUpdated', lang);
  } else if (action === 'write') headline = t('tools.exec.sentInput', lang);
  else if (action === 'stop') headline = t('tools.exec.stopped', lang);
  else if (action === 'list') headline = t('tools.exec.list', lang);
  else headline = t('tools.exec.other', lang);

  const chips: Chip[] = [];
  let runningCount = 0;
  const line = commandLine(args);
  if (line) chips.push(valueChip('tools.chip.command', line, 44, lang));
  if (processId) chips.push(valueChip('tools.chip.process', processId, 24, lang));
  if (action === 'list') {
    const items = Array.isArray(result.processes) ? result.processes : Array.isArray(result.items) ? result.items : [];
    const total = num(result.total_count) ?? items.length;
    const running = num(result.running_count) ?? items.filter((p) => textField(asRecord(p), 'status') === 'running').length;
    runningCount = running;
    chips.push({ text: running > 0 ? t('tools.chip.runningOf', lang, { running, total }) : t('tools.chip.processes', lang, { total }) });
  }
  if (stdinOpen) chips.push({ text: t('tools.chip.interactiveStdin', lang) });
  if (orphaned) chips.push({ text: t('tools.chip.inspectOnly', lang) });
  const duration = num(result.duration_ms);
  if (duration !== null) chips.push({ text: t('tools.chip.duration', lang, { value: formatDuration(duration) }) });
  const exit = num(result.exit_code);
  if (exit !== null) chips.push({ text: t('tools.chip.exit', lang, { code: exit }) });
  const written = num(result.bytes_written);
  if (written !== null && written > 0) chips.push({ text: t('tools.chip.wroteBytes', lang, { count: written }) });

  let next: Chip | null = null;
  if (action === 'run' && background && processId) next = nextStep(stdinOpen ? 'tools.exec.next.checkOrSend' : 'tools.exec.next.check', lang);
  else if (action === 'status' && processStatus === 'running') next = nextStep(stdinOpen ? 'tools.exec.next.sendOrStop' : 'tools.exec.next.watch', lang);
  else if (action === 'stop') next = nextStep('tools.exec.next.runAgain', lang);
  else if (action === 'list' && runningCount > 0) next = nextStep('tools.exec.next.pick', lang);
  return { headline, chips: chips.slice(0, 6), nextStep: next };
}

const asksForInput = (result: Json) => {
  const actions = [result.next_action, ...(Array.isArray(result.next_actions) ? result.next_actions : [])];
  return actions.some((a) => typeof a === 'string' && a.startsWith('ask_user_'));
};

export function pythonSummary(entry: ToolEntry, lang: UiLanguage, reuseChip: Chip | null): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const action = (textField(args, 'action') || textField(result, 'action')).toLowerCase();
  if (action === 'probe' || action === 'ensure') {
    return { headline: t(`tools.python.${action}`, lang), chips: [], nextStep: null };
  }
  if (action !== 'run') {
    return { headline: t('tools.python.other', lang), chips: action ? [{ text: t('tools.chip.action', lang, { value: action }) }] : [], nextStep: null };
  }
  const script = textField(args, 'script_ref') || textField(args, 'script');
  const headline = script ? `${t('tools.python.run', lang)} ${cut(script, 24)}` : t('tools.python.run', lang);
  const chips: Chip[] = [];
  if (script) chips.push(valueChip('tools.chip.script', script, 28, lang));
  if (reuseChip) chips.push(reuseChip);
  const sync = runtimeSyncChip(result.runtime_sync, lang);
  if (sync) chips.push(sync.chip);
  const outcome = textField(result, 'summary') || textField(result, 'message');
  if (outcome) chips.push(valueChip('tools.chip.outcome', outcome, 40, lang));
  const files = Array.isArray(result.result_files) ? result.result_files.length : Array.isArray(result.files_written) ? result.files_written.length : null;
  if (files !== null) chips.push({ text: t('tools.chip.files', lang, { count: files }) });
  let next: Chip | null = null;
  if (asksForInput(result)) next = nextStep('tools.python.next.input', lang);
  else if (sync && (sync.status === 'applied' || sync.status === 'ready')) next = nextStep('tools.python.next.ready', lang);
  return { headline, chips: chips.slice(0, 6), nextStep: next };
}

const RUNTIME_ACTIONS = ['status', 'ensure_bootstrap', 'ensure_python', 'ensure_workspace_env', 'plan_sync', 'apply_sync', 'freeze', 'rebuild'];

export function runtimeSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const action = (textField(args, 'action') || textField(result, 'action')).toLowerCase();
  const headline = t(RUNTIME_ACTIONS.includes(action) ? `tools.runtime.${action}` : 'tools.runtime.other', lang);
  const chips: Chip[] = [];
  const deps = Array.isArray(args.dependencies) ? args.dependencies.length : 0;
  if (deps > 0) chips.push({ text: t('tools.chip.deps', lang, { count: deps }) });
  const sync = runtimeSyncChip(result.runtime_sync ?? result, lang);
  if (sync) chips.push(sync.chip);
  let next: Chip | null = null;
  if (textField(result, 'status') === 'proposal_required') next = nextStep('tools.runtime.next.approve', lang);
  else if (lowerStatus(entry) === 'completed' && ['ensure_python', 'ensure_workspace_env', 'apply_sync', 'rebuild'].includes(action)) {
    next = nextStep('tools.runtime.next.ready', lang);
  }
  return { headline, chips: chips.slice(0, 4), nextStep: next };
}
