import type { UiLanguage } from '../i18n/types';
import { buildToolArgumentChips } from './argumentChips';
import { approvalSummary } from './approvalSummary';
import { filesSummary } from './filesSummary';
import { runtimeReuseChip } from './hiddenLines';
import { buildMcpActionSummary } from './mcpAction';
import { askSummary, imagesSummary, multimodalSummary, schedulerSummary } from './otherSummaries';
import { execSummary, pythonSummary, runtimeSummary } from './processSummaries';
import { patentFetchSummary, searchSummary, webFetchSummary } from './searchSummaries';
import { skillsSummary } from './skillsSummary';
import type { ToolStepSummary } from './summaryTypes';
import { argsOf, hasEnded, type ToolEntry, type ToolMap } from './toolEntry';
import { getToolDisplayInfo } from './toolIdentity';
import { normalizeToolName } from './toolNames';

export type { ToolStepSummary };

/** The line of a call that has not failed: headline, chips and the next step. */
export function buildToolStepSummary(entry: ToolEntry, lang: UiLanguage, tools: ToolMap): ToolStepSummary {
  const info = getToolDisplayInfo(entry, lang);
  const tool = normalizeToolName(entry.toolName);
  if (tool === 'mcp') {
    const mcp = buildMcpActionSummary(entry.args, entry.result, lang);
    return { headline: mcp.primary, chips: mcp.chips.map((text) => ({ text })), nextStep: null };
  }
  if (info.isMcp && !info.semanticToolName) {
    const chips = [...(info.metadataChips ?? []).map((text) => ({ text })), ...buildToolArgumentChips(argsOf(entry), lang, 3)];
    const headline = hasEnded(entry) && info.finishedName ? info.finishedName : info.friendlyName;
    return { headline, chips: chips.slice(0, 6), nextStep: null };
  }
  const kind = info.behavioralToolName ?? info.semanticToolName ?? tool;
  switch (kind) {
    case 'web_search':
    case 'quillop_search':
    case 'search':
      return searchSummary(entry, kind, lang);
    case 'web_fetch':
    case 'fetch':
      return webFetchSummary(entry, lang);
    case 'patent_fetch':
      return patentFetchSummary(entry, lang);
    case 'files':
      return filesSummary(entry, tools, lang);
    case 'skills':
      return skillsSummary(entry, tools, lang, runtimeReuseChip(entry, tools, lang));
    case 'python':
      return pythonSummary(entry, lang, runtimeReuseChip(entry, tools, lang));
    case 'exec':
      return execSummary(entry, lang);
    case 'runtime':
      return runtimeSummary(entry, lang);
    case 'ask':
      return askSummary(entry, lang);
    case 'approval':
      return approvalSummary(entry, lang);
    case 'multimodal_preprocess':
      return multimodalSummary(entry, lang);
    case 'images':
      return imagesSummary(entry, lang);
    case 'scheduler':
      return schedulerSummary(entry, lang);
    default:
      return { headline: info.friendlyName, chips: buildToolArgumentChips(argsOf(entry), lang, 4), nextStep: null };
  }
}
