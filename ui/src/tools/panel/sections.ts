import { t } from '../../i18n/catalogue';
import '../../i18n/entries/tools';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';
import { resolveFilesToolPath } from '../filesPath';
import { buildMcpActionSummary, localizeMcpActionValues } from '../mcpAction';
import { localTime } from '../otherSummaries';
import { argsOf, asRecord, textField, type Json, type ToolEntry, type ToolMap } from '../toolEntry';
import type { ToolDisplayInfo } from '../toolIdentity';
import { filesCommandPreview } from './commandPreview';
import { fieldLabel, IMAGE_TOOLS } from './fieldLabels';
import { imageModeLabel, imageStageLabel } from './valueLabels';

const INPUT_TITLES: Record<string, string> = {
  web_search: 'search', search: 'search', quillop_search: 'makerSearch', web_fetch: 'fetch', patent_fetch: 'fetch', fetch: 'fetch',
  files: 'files', download: 'download', bash: 'bash', exec: 'bash', python: 'python', skills: 'skills', scheduler: 'scheduler',
  multimodal_preprocess: 'multimodal', images: 'images',
};

const RESULT_TITLES: Record<string, string> = {
  web_search: 'search', quillop_search: 'search', search: 'search', web_fetch: 'fetch', patent_fetch: 'fetch', fetch: 'fetch',
  files: 'files', download: 'download', bash: 'bash', exec: 'bash', python: 'python', skills: 'skills', scheduler: 'scheduler',
  multimodal_preprocess: 'imageAnalysis',
};

export function inputSectionTitle(name: string, info: ToolDisplayInfo, lang: UiLanguage): string {
  if (name === 'mcp') return t('tools.mcp.section.input', lang);
  if (name in INPUT_TITLES) return t(`panel.input.${INPUT_TITLES[name]}`, lang);
  if (info.isMcp) return t(`panel.input.role.${info.mcpRole ?? 'unknown'}`, lang);
  return t('panel.input.other', lang);
}

export function resultSectionTitle(name: string, info: ToolDisplayInfo, entry: ToolEntry, lang: UiLanguage): string {
  if (name === 'mcp') return buildMcpActionSummary(entry.args, entry.result, lang).resultSectionTitle;
  if (name === 'images') {
    const inspect = textField(argsOf(entry), 'action').toLowerCase() === 'inspect';
    return t(inspect ? 'panel.result.imagePreview' : 'panel.result.imageAnalysis', lang);
  }
  if (name in RESULT_TITLES) return t(`panel.result.${RESULT_TITLES[name]}`, lang);
  if (info.isMcp) return t(`panel.result.role.${info.mcpRole ?? 'unknown'}`, lang);
  return t('panel.result.other', lang);
}

/** The arguments the panel lists: less the ones a person never needs, plus the files tool's resolved paths. */
export function shownPanelArguments(entry: ToolEntry, name: string, tools: ToolMap): Json {
  const shown: Json = {};
  for (const [key, value] of Object.entries(argsOf(entry))) {
    if (name === 'quillop_search' && key.toLowerCase() === 'enable_vector_search') continue;
    if (IMAGE_TOOLS.includes(name) && (key === 'images_local' || key === 'images_remote')) continue;
    shown[key] = value;
  }
  if (name === 'files') {
    for (const which of ['path', 'dest'] as const) {
      const resolved = resolveFilesToolPath(entry, tools, which);
      const given = textField(shown, `${which}_ref`) || textField(shown, which);
      if (resolved?.resolved && resolved.resolvedPath !== given) shown[`${which}_ref_resolved`] = resolved.resolvedPath;
    }
  }
  return shown;
}

export interface ArgumentRow {
  key: string;
  label: string;
  value: unknown;
}

function askOptionLines(options: unknown): unknown {
  if (!Array.isArray(options)) return options;
  return options
    .map((option, index) => {
      if (typeof option === 'string') return `[${index + 1}] ${option}`;
      const record = asRecord(option);
      return `[${String(record.id ?? index + 1)}] ${String(record.label ?? '')}`;
    })
    .join('\n');
}

function localizedValue(name: string, key: string, value: unknown, lang: UiLanguage): unknown {
  if (IMAGE_TOOLS.includes(name) && typeof value === 'string') {
    if (key === 'stage') return imageStageLabel(value, lang);
    if (key === 'mode') return imageModeLabel(value, lang);
  }
  if (name === 'ask' && key === 'options') return askOptionLines(value);
  if (name === 'scheduler' && typeof value === 'string') {
    const modes: Record<string, string> = { after_minutes: 'delay', at_local_datetime: 'specific' };
    if (key === 'trigger_mode' && value in modes) return t(`tools.scheduler.trigger.${modes[value]}`, lang);
    if (key === 'trigger_at' || key === 'one_time_at') return localTime(value) ?? value;
  }
  return value;
}

/** The argument rows with their labels and localised values. */
export function argumentRows(args: Json, name: string, lang: UiLanguage): ArgumentRow[] {
  const values = name === 'mcp' ? (localizeMcpActionValues(args, lang) as Json) : args;
  return Object.entries(values).map(([key, value]) => ({
    key,
    label: fieldLabel(key, lang, name),
    value: localizedValue(name, key, value, lang),
  }));
}

export function commandPreviewOf(name: string, args: Json): string | null {
  return name === 'files' ? filesCommandPreview(args) : null;
}
