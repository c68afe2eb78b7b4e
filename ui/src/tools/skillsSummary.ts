import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { valueChip, type Chip } from './argumentChips';
import { cut } from '../text/cut';
import { pathBasename } from './filesPath';
import { nextStep, runtimeSyncChip } from './processSummaries';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, asRecord, lowerStatus, resultOf, textField, type ToolEntry, type ToolMap } from './toolEntry';

const INSTALL_PHASES = ['prepare_install', 'installing', 'validating', 'runtime_sync', 'session_refresh'];
const AUTHOR_PHASES = ['draft_payload', 'awaiting_approval', 'prepare_write', 'writing', 'validating', 'runtime_sync', 'session_refresh', 'auto_load'];
const NAMED_ACTIONS = ['export', 'create', 'update', 'disable', 'enable', 'delete'];
const PACKAGE_ACTIONS = ['preview_install', 'repair_package', 'install'];
const RESOURCE_KINDS: Record<string, string> = { reference: 'reference', skill_md: 'instructions', script: 'script', asset: 'asset' };
const TERMINAL = ['completed', 'failed', 'stopped'];

export function skillName(entry: ToolEntry): string {
  const args = argsOf(entry);
  return textField(args, 'name') || textField(args, 'target_name') || textField(args, 'skill') || textField(resultOf(entry), 'skill');
}

const baseId = (id: string | undefined) => (id ?? '').split('::')[0];

export function skillsAction(entry: ToolEntry): string {
  return (textField(argsOf(entry), 'action') || textField(resultOf(entry), 'action')).toLowerCase();
}

export function skillsPhase(entry: ToolEntry): string {
  return (textField(argsOf(entry), 'phase') || textField(resultOf(entry), 'phase')).toLowerCase();
}

/** An authoring entry: marked so, or a create/update without phase that has not ended and has no phased sibling. */
export function isAuthoringEntry(entry: ToolEntry, tools: ToolMap): boolean {
  if (textField(argsOf(entry), 'progress_origin').toLowerCase() === 'authoring') return true;
  const action = skillsAction(entry);
  if ((action !== 'create' && action !== 'update') || skillsPhase(entry) || TERMINAL.includes(lowerStatus(entry))) return false;
  const base = baseId(entry.toolCallId);
  return ![...tools.values()].some((other) => other !== entry && baseId(other.toolCallId) === base && skillsPhase(other) !== '');
}

function phaseHeadline(action: string, phase: string, entry: ToolEntry, lang: UiLanguage): { headline: string; chips: Chip[] } {
  const result = resultOf(entry);
  const args = argsOf(entry);
  const chips: Chip[] = [];
  const validation = textField(result, 'validation_message') || textField(asRecord(result.validation), 'message');
  if (action === 'install') {
    if (!INSTALL_PHASES.includes(phase)) return { headline: t('tools.skills.install.other', lang), chips: [{ text: t('tools.chip.phase', lang, { value: phase }) }] };
    if (phase === 'validating' && validation) chips.push(valueChip('tools.chip.result', validation, 40, lang));
    return { headline: t(`tools.skills.install.${phase}`, lang), chips };
  }
  const form = action === 'update' ? 'update' : 'create';
  if (!AUTHOR_PHASES.includes(phase)) return { headline: t('tools.skills.phase.other', lang), chips: [{ text: t('tools.chip.phase', lang, { value: phase }) }] };
  if (phase === 'writing') {
    const current = textField(result, 'current_file') || textField(args, 'current_file');
    const index = typeof result.file_index === 'number' ? result.file_index : null;
    const total = typeof result.file_total === 'number' ? result.file_total : null;
    const position = index !== null && total !== null ? ` (${index}/${total})` : index !== null ? ` (${index})` : total !== null ? ` (${total})` : '';
    const file = current ? pathBasename(current) : t(`tools.skills.${form}.fileFallback`, lang);
    if (current) chips.push(valueChip('tools.chip.file', current, 40, lang));
    return { headline: `${t('tools.skills.writing', lang)} ${file}${position}`, chips };
  }
  if (phase === 'prepare_write' && typeof result.file_total === 'number') chips.push({ text: t('tools.chip.files', lang, { count: result.file_total }) });
  if (phase === 'validating' && validation) chips.push(valueChip('tools.chip.result', validation, 40, lang));
  const shared = phase === 'session_refresh' || phase === 'auto_load';
  return { headline: t(shared ? `tools.skills.phase.${phase}` : `tools.skills.${form}.${phase}`, lang), chips };
}

export function skillsSummary(entry: ToolEntry, tools: ToolMap, lang: UiLanguage, reuseChip: Chip | null): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const action = skillsAction(entry);
  const phase = skillsPhase(entry);
  const name = skillName(entry);
  const stalled = lowerStatus(entry) === 'stalled';
  const chips: Chip[] = [];
  const nameChip = () => (name ? [valueChip('tools.chip.skill', name, 40, lang)] : []);
  let headline: string;
  let stallKey: string | null = null;
  if (isAuthoringEntry(entry, tools) && !phase) {
    headline = t(action === 'update' ? 'tools.skills.update.draft_payload' : 'tools.skills.create.draft_payload', lang);
    chips.push(...nameChip());
    stallKey = 'tools.skills.stall.authoring';
  } else if (phase && ['create', 'update', 'install'].includes(action)) {
    const phased = phaseHeadline(action, phase, entry, lang);
    headline = phased.headline;
    const target = textField(args, 'package_ref');
    chips.push(...(name ? nameChip() : target ? [valueChip('tools.chip.target', target, 40, lang)] : []), ...phased.chips);
    stallKey = 'tools.skills.stall.authoring';
  } else if (action === 'load') {
    headline = name ? `${t('tools.skills.load', lang)} ${name}` : t('tools.skills.load', lang);
    stallKey = 'tools.skills.stall.load';
  } else if (action === 'read_resource' || action === 'materialize_resource') {
    const kind = (textField(args, 'kind') || textField(result, 'kind')).toLowerCase();
    const file = pathBasename(textField(args, 'path') || textField(result, 'path') || textField(args, 'resource'));
    const headKey = action === 'materialize_resource' ? 'tools.skills.materialize' : `tools.skills.read.${RESOURCE_KINDS[kind] ?? 'resource'}`;
    headline = file ? `${t(headKey, lang)} ${file}` : t(headKey, lang);
    chips.push(...nameChip());
    if (kind) chips.push({ text: t('tools.chip.type', lang, { value: kind === 'skill_md' ? 'instructions' : kind }) });
    const destination = textField(args, 'destination') || textField(result, 'destination');
    if (action === 'materialize_resource' && destination) chips.push(valueChip('tools.chip.destination', pathBasename(destination), 34, lang));
  } else if (action === 'run_script') {
    const script = pathBasename(textField(args, 'script') || textField(args, 'path'));
    headline = script ? `${t('tools.skills.runScript', lang)} ${script}` : t('tools.skills.runScript', lang);
    chips.push(...nameChip());
    const runner = textField(args, 'runner') || textField(result, 'runner');
    if (runner) chips.push({ text: t('tools.chip.runner', lang, { value: runner === 'python' ? 'Python' : runner === 'node' ? 'Node' : runner }) });
  } else if (action === 'list') {
    headline = t('tools.skills.list', lang);
  } else if (NAMED_ACTIONS.includes(action)) {
    headline = name ? `${t(`tools.skills.${action}`, lang)} ${name}` : t(`tools.skills.${action}`, lang);
    chips.push(...nameChip());
    if (action === 'export' || action === 'create' || action === 'update') stallKey = `tools.skills.stall.${action}`;
  } else if (PACKAGE_ACTIONS.includes(action)) {
    headline = t(`tools.skills.${action}`, lang);
    const target = name || textField(args, 'package_ref');
    if (target) chips.push(valueChip('tools.chip.target', target, 40, lang));
  } else {
    headline = t('tools.skills.other', lang);
    if (action) chips.push({ text: t('tools.chip.action', lang, { value: action }) });
  }
  if (stalled && stallKey) chips.push({ text: t(stallKey, lang) });
  if (reuseChip) chips.push(reuseChip);
  const sync = runtimeSyncChip(result.runtime_sync, lang);
  if (sync) chips.push(sync.chip);
  const refreshed = asRecord(result.session_refresh).refreshed_sessions;
  if (typeof refreshed === 'number' && refreshed > 0) {
    chips.push({ text: t(refreshed === 1 ? 'tools.chip.refreshedOne' : 'tools.chip.refreshedMany', lang, { count: refreshed }) });
  }
  const packagePath = textField(result, 'package_path');
  if (action === 'export' && packagePath) chips.push(valueChip('tools.chip.package', cut(packagePath, 44), 44, lang));

  let next: Chip | null = null;
  const actions: unknown[] = [result.next_action, ...(Array.isArray(result.next_actions) ? result.next_actions : [])];
  if (actions.some((a) => typeof a === 'string' && a.startsWith('ask_user_'))) next = nextStep('tools.skills.next.input', lang);
  else if (action === 'export' && packagePath) next = nextStep('tools.skills.next.exported', lang);
  else if (sync?.status === 'deferred') next = nextStep('tools.skills.next.deferred', lang);
  else if (sync && (sync.status === 'applied' || sync.status === 'ready')) {
    next = name ? nextStep('tools.skills.next.useNamed', lang, { name }) : nextStep('tools.skills.next.use', lang);
  }
  return { headline, chips: chips.slice(0, 6), nextStep: next };
}

