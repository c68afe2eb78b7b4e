import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import '../i18n/entries/cards';
import type { UiLanguage } from '../i18n/types';
import { valueChip, type Chip } from './argumentChips';
import { nextStep } from './processSummaries';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, asRecord, resultOf, textField, type Json, type ToolEntry } from './toolEntry';

export const RUNTIME_PREPARE_ACTIONS = [
  'ensure_bootstrap', 'ensure_python', 'ensure_workspace_env', 'apply_sync', 'rebuild', 'skill_runtime_sync',
];
const PROVENANCES = ['official_skill_source', 'agent_authored', 'user_uploaded', 'user_selected_existing', 'tool_materialized', 'unknown'];
const KNOWN_SOURCES = [
  'inspect_allowlist', 'session_memory', 'trusted_ostrel_root', 'trusted_script_location',
  'trusted_agent_authored_script', 'trusted_official_skill_script',
];

type GuardedKind = 'run_command' | 'run_script' | 'prepare_runtime' | 'local_execution';

export function approvalProposal(entry: ToolEntry): Json {
  const fromResult = asRecord(resultOf(entry).proposal);
  return Object.keys(fromResult).length ? fromResult : asRecord(argsOf(entry).proposal);
}

function guardedKind(entry: ToolEntry, proposal: Json): GuardedKind | null {
  const tool = (textField(argsOf(entry), 'tool_name') || textField(resultOf(entry), 'tool_name')).toLowerCase();
  if (tool === 'exec') return 'run_command';
  if (tool === 'runtime') return 'prepare_runtime';
  if (tool !== 'python') return null;
  const action = textField(proposal, 'action').toLowerCase();
  if (action === 'run' || textField(proposal, 'operation_class') === 'script_exec') return 'run_script';
  return RUNTIME_PREPARE_ACTIONS.includes(action) ? 'prepare_runtime' : 'local_execution';
}

function errorKind(error: string): 'timeout' | 'cancelled' | 'failed' {
  const lower = error.toLowerCase();
  if (lower.includes('timed out') || lower.includes('timeout')) return 'timeout';
  if (lower.includes('cancelled') || lower.includes('canceled') || lower === 'e_request_cancelled') return 'cancelled';
  return 'failed';
}

function riskKey(source: string, opClass: string, level: string): string {
  if (source === 'trusted_ostrel_root') return 'low';
  if (opClass === 'system_metadata' || opClass === 'tool_probe') return 'none';
  if (opClass === 'safe_read_only' || opClass === 'archive_listing') return 'low';
  return level === 'high' || level === 'medium' ? 'high' : 'low';
}

function basisKey(source: string, opClass: string, level: string): string {
  if (source === 'trusted_ostrel_root') return 'trusted_ostrel_root';
  if (['safe_read_only', 'system_metadata', 'tool_probe', 'archive_listing'].includes(opClass)) return opClass;
  return level === 'high' || level === 'medium' ? 'approval_required' : 'controlled';
}

export function approvalSourceText(source: string, lang: UiLanguage): string {
  if (!source) return '';
  return KNOWN_SOURCES.includes(source) ? t(`tools.approval.source.${source}`, lang) : t('tools.approval.source.other', lang, { source });
}

export function provenanceText(record: Json, lang: UiLanguage): string {
  const provenance = textField(record, 'script_provenance').toLowerCase();
  if (!PROVENANCES.includes(provenance)) return '';
  const changed = record.script_provenance_hash_matches === false ? t('tools.provenance.changed', lang) : '';
  return t(`provenance.${provenance}`, lang) + changed;
}

export function approvalSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const result = resultOf(entry);
  const args = argsOf(entry);
  const proposal = approvalProposal(entry);
  const kind = guardedKind(entry, proposal);
  const resolved = (entry.type ?? '').trim() === 'approval_resolved';
  const error = textField(result, 'error');
  const source = textField(result, 'approval_source') || textField(proposal, 'approval_source');
  const opClass = textField(proposal, 'operation_class') || textField(result, 'operation_class');
  const level = (textField(proposal, 'risk_level') || textField(result, 'risk_level')).toLowerCase();
  const auto = result.auto_approved === true;
  const approved = result.approved !== false;
  const phrase = (state: string, fallback: string, vars?: Record<string, string>) =>
    kind ? t(`tools.approval.${kind}.${state}`, lang) : t(fallback, lang, vars);

  let headline: string;
  if (resolved && error) headline = t(`tools.approval.headline.${errorKind(error)}`, lang);
  else if (resolved && auto) {
    headline = source === 'session_memory'
      ? t('tools.approval.headline.reused', lang)
      : phrase('auto', 'tools.approval.headline.systemAllowed', { risk: t(`tools.approval.risk.${riskKey(source, opClass, level)}`, lang) });
  } else if (resolved) headline = approved ? phrase('approved', 'tools.approval.headline.approved') : phrase('rejected', 'tools.approval.headline.rejected');
  else headline = phrase('pending', 'tools.approval.headline.pending');

  const chips: Chip[] = [];
  if (resolved && auto) {
    if (source === 'session_memory') chips.push({ text: t('tools.chip.approvalSource', lang, { value: approvalSourceText(source, lang) }) });
    else {
      chips.push({ text: t('tools.chip.basis', lang, { value: t(`tools.approval.basis.${basisKey(source, opClass, level)}`, lang) }) });
      if (source) chips.push({ text: t('tools.chip.systemBasis', lang, { value: approvalSourceText(source, lang) }) });
    }
  } else if (resolved && error) chips.push({ text: t(`tools.approval.result.${errorKind(error)}`, lang) });
  else if (resolved) chips.push({ text: t(approved ? 'tools.approval.result.approved' : 'tools.approval.result.rejected', lang) });
  const provenance = provenanceText(proposal, lang);
  if (provenance) chips.push({ text: t('tools.chip.source', lang, { value: provenance }) });
  const question = textField(args, 'question') || textField(result, 'question');
  if (question) chips.push(valueChip('tools.chip.summary', question, 36, lang));
  return {
    headline,
    chips: chips.slice(0, 4),
    nextStep: resolved ? null : nextStep('tools.approval.next.review', lang),
  };
}
