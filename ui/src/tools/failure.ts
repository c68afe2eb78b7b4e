import { wordedCoreLine } from '../errors/coreLines';
import { gatewayErrorMessage } from '../errors/gatewayErrors';
import { t } from '../i18n/catalogue';
import '../i18n/entries/coreLines';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { cut } from '../text/cut';
import { mcpPrimaryText } from './mcpAction';
import { argsOf, resultOf, textField, type ToolEntry, type ToolMap } from './toolEntry';
import { getToolDisplayInfo } from './toolIdentity';
import { normalizeToolName } from './toolNames';

export interface FailureDetail {
  kind: 'error' | 'guidance';
  message: string;
}

/** The title of a failed call's line. */
export function buildToolFailureTitle(entry: ToolEntry, lang: UiLanguage): string {
  const info = getToolDisplayInfo(entry, lang);
  const name = info.semanticToolName ?? normalizeToolName(entry.toolName);
  switch (name) {
    case 'mcp':
      return mcpPrimaryText(argsOf(entry), resultOf(entry), lang);
    case 'quillop_search':
      return t('tools.failure.makerSearch', lang);
    case 'web_search':
    case 'search':
      return t('tools.failure.webSearch', lang);
    case 'multimodal_preprocess':
      return t('tools.failure.imageAnalysis', lang);
    case 'images':
      return t(textField(argsOf(entry), 'action').toLowerCase() === 'inspect' ? 'tools.failure.imageInspection' : 'tools.failure.imageAnalysis', lang);
    case 'scheduler':
      return t('tools.failure.scheduler', lang);
    default:
      return info.friendlyName;
  }
}

const GUIDANCE_CODES = ['PATENT_STATS_WEB_SEARCH_BLOCKED', 'DIRECT_ANALYSIS_FIRST_RETRIEVAL_MUST_FETCH', 'DIRECT_ANALYSIS_SEARCH_BLOCKED'];

function skillAlreadyLoaded(entry: ToolEntry, tools: ToolMap): boolean {
  const ref = textField(argsOf(entry), 'path_ref') || textField(argsOf(entry), 'path');
  if (!ref.endsWith('/SKILL.md')) return false;
  return [...tools.values()].some((call) => {
    const result = resultOf(call);
    return normalizeToolName(call.toolName) === 'skills' && textField(argsOf(call), 'action').toLowerCase() === 'load' &&
      (call.status ?? '').toLowerCase() === 'completed' && !!textField(result, 'content');
  });
}

/** Why a call failed, or what to do instead; null when the result says nothing. */
export function describeToolFailure(entry: ToolEntry, lang: UiLanguage, tools: ToolMap): FailureDetail | null {
  const result = resultOf(entry);
  const limit = (message: string) => cut(message, 180);
  const gateway = gatewayErrorMessage(entry.result, lang);
  if (gateway) return { kind: 'error', message: limit(gateway) };
  const error = textField(result, 'error') || textField(result, '__ERROR');
  const reason = textField(result, 'reason') || textField(result, '__REASON');
  const hint = textField(result, 'hint') || textField(result, '__HINT');
  if (!error && !reason && !hint) return null;
  const colon = error.indexOf(':');
  const head = colon >= 0 ? error.slice(0, colon).trim() : error.trim();
  const code = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*$/.test(head) ? head : '';
  if (code === 'SKILL_MENTION_PATH_HANDLE_MISUSE') {
    const key = skillAlreadyLoaded(entry, tools) ? 'tools.failure.skillAlreadyLoaded' : 'tools.failure.skillMentionToken';
    return { kind: 'guidance', message: limit(t(key, lang)) };
  }
  if (code && (GUIDANCE_CODES.includes(code) || code.endsWith('_REQUIRED') || code.endsWith('_BLOCKED'))) {
    return { kind: 'guidance', message: limit(hint || reason || t('tools.failure.retrievalBlocked', lang)) };
  }
  const withoutCode = code ? error.slice(colon + 1).trim() : '';
  const message = [reason, hint, withoutCode, error].find((text) => text.trim() !== '') ?? '';
  return { kind: 'error', message: limit(wordedCoreLine(message, lang)) };
}

