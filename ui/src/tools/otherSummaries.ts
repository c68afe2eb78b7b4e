import { decodeEscapes } from '../text/escapes';
import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { valueChip, type Chip } from './argumentChips';
import { nextStep } from './processSummaries';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, asRecord, lowerStatus, resultOf, textField, type Json, type ToolEntry } from './toolEntry';

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function askSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const chips: Chip[] = [];
  const question = decodeEscapes(textField(args, 'question'));
  if (question) chips.push(valueChip('tools.chip.question', question, 38, lang));
  if (Array.isArray(args.options)) chips.push({ text: t('tools.chip.options', lang, { count: args.options.length }) });
  return { headline: t('tools.ask.headline', lang), chips, nextStep: nextStep('tools.ask.next', lang) };
}

const two = (n: number) => String(n).padStart(2, '0');

export function localTime(value: string): string | null {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function schedulerSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const status = lowerStatus(entry);
  const resultStatus = textField(result, 'status');
  let headline = t('tools.scheduler.creating', lang);
  if (status === 'completed' && (resultStatus === 'created' || resultStatus === '')) headline = t('tools.scheduler.created', lang);
  else if (status === 'failed') headline = t('tools.scheduler.failed', lang);
  const chips: Chip[] = [];
  const mode = textField(args, 'trigger_mode') || textField(args, 'mode');
  if (mode) {
    const known: Record<string, string> = { after_minutes: 'delay', at_local_datetime: 'specific' };
    chips.push({ text: t('tools.chip.trigger', lang, { value: mode in known ? t(`tools.scheduler.trigger.${known[mode]}`, lang) : mode }) });
  }
  const at = localTime(textField(result, 'trigger_at') || textField(result, 'one_time_at'));
  const runAt = at ?? (textField(args, 'local_datetime') ||
    (num(args.after_minutes) !== null ? t('tools.scheduler.inMinutes', lang, { count: num(args.after_minutes)! }) : ''));
  if (runAt) chips.push({ text: t('tools.chip.runAt', lang, { value: runAt }) });
  const name = textField(args, 'name') || textField(args, 'task_name');
  if (name) chips.push(valueChip('tools.chip.task', name, 28, lang));
  const prompt = textField(args, 'prompt');
  if (prompt) chips.push(valueChip('tools.chip.prompt', prompt, 36, lang));
  return { headline, chips: chips.slice(0, 4), nextStep: null };
}

const STAGES = ['env_validation', 'upload', 'vision', 'cleanup'];

export function multimodalSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const chips: Chip[] = [];
  const stage = textField(result, 'stage') || textField(args, 'stage');
  if (stage) chips.push({ text: t('tools.chip.stage', lang, { value: t(`tools.multimodal.stage.${STAGES.includes(stage) ? stage : 'other'}`, lang) }) });
  const images = [result.images_requested, result.images_vision_input, result.images_uploaded, Array.isArray(args.images) ? args.images.length : args.images]
    .map(num).find((n) => n !== null);
  if (images !== undefined && images !== null) chips.push({ text: t('tools.chip.imagesCount', lang, { count: images }) });
  const local = num(result.local_count) ?? num(result.images_local) ?? 0;
  const remote = num(result.remote_count) ?? num(result.images_remote) ?? 0;
  if (local > 0 || remote > 0) chips.push({ text: t('tools.chip.localRemote', lang, { local, remote }) });
  return { headline: t('tools.multimodal.headline', lang), chips: chips.slice(0, 4), nextStep: null };
}

const SCOPES: Record<string, string> = { recommended: 'recommended', full_sweep: 'full', custom: 'custom' };
const MODES: Record<string, string> = { auto: 'auto', ref: 'ref', local: 'local', url: 'url' };

export function imagesSummary(entry: ToolEntry, lang: UiLanguage): ToolStepSummary {
  const args = argsOf(entry);
  const result = resultOf(entry);
  const summary: Json = { ...asRecord(result.result_summary), ...result };
  const action = (textField(args, 'action') || textField(result, 'action')).toLowerCase();
  const inspect = action === 'inspect';
  const analyze = action === 'analyze';
  const status = lowerStatus(entry);
  const state = status === 'completed' ? 'done' : status === 'failed' ? 'failed' : 'running';
  const headline = t(`tools.images.${inspect ? 'inspect' : 'analyze'}.${state}`, lang);
  const chips: Chip[] = [];
  const count = (key: string) => num(summary[key]);
  if (analyze) {
    const batch = count('batch_index');
    const batches = count('batch_count');
    if (batch !== null && batches !== null) chips.push({ text: t('tools.chip.batch', lang, { index: batch, total: batches }) });
    const total = count('total_in_scope');
    const remaining = count('remaining');
    if (total !== null && remaining !== null) chips.push({ text: t('tools.chip.analyzedOf', lang, { done: total - remaining, total }) });
    if (remaining !== null) chips.push({ text: t('tools.chip.remaining', lang, { count: remaining }) });
    const scope = textField(summary, 'scope') || textField(args, 'scope');
    if (scope) chips.push({ text: t('tools.chip.scope', lang, { value: scope in SCOPES ? t(`tools.images.scope.${SCOPES[scope]}`, lang) : scope }) });
  }
  const images = count('image_count') ?? (Array.isArray(args.images) ? args.images.length : null);
  if (images !== null) chips.push({ text: t('tools.chip.imagesCount', lang, { count: images }) });
  if (analyze) {
    const mode = (textField(args, 'mode') || 'auto').toLowerCase();
    chips.push({ text: t('tools.chip.mode', lang, { value: mode in MODES ? t(`tools.images.mode.${MODES[mode]}`, lang) : mode }) });
  }
  const previewable = count('previewable_count');
  if (previewable !== null) chips.push({ text: t('tools.chip.previewable', lang, { count: previewable }) });
  const instruction = textField(args, 'instruction');
  if (instruction) chips.push(valueChip('tools.chip.instruction', instruction, 38, lang));
  const analyzed = count('analyzed_count');
  if (analyzed !== null) chips.push({ text: t('tools.chip.analyzed', lang, { count: analyzed }) });
  return { headline, chips: chips.slice(0, 4), nextStep: null };
}
