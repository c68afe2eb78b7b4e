// Skill flows started from the Skills drawer: a new session whose composer
// holds the flow's prompt, not sent. A package repair also attaches the
// package and binds the session's next sends to it.
import type { ChatAttachment } from '../chat/progress/types';
import type { SkillPackageIssue } from '../drawers/skills/import/packageApi';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { mediaTypeOfPath } from './attachments';

export interface UpdateSkillFlowRequest {
  mode: 'update';
  skillName?: string;
}

export interface RepairPackageFlowRequest {
  mode: 'repair_package';
  packageName?: string;
  packageRef?: string;
  packagePath?: string;
  originalPackagePath?: string;
  repairedPackagePath?: string;
  errorMessage?: string;
  repairSummary?: string;
  packageIssue?: SkillPackageIssue | null;
}

export type SkillFlowRequest = UpdateSkillFlowRequest | RepairPackageFlowRequest;

/** The flow context a repair sends with its requests; texts trimmed, empty ones left out. */
export interface RepairFlowContext {
  kind: 'skill_flow';
  mode: 'repair_package';
  package_name?: string;
  package_ref?: string;
  package_path?: string;
  original_package_path?: string;
  repaired_package_path?: string;
  error_message?: string;
  repair_summary?: string;
  package_issue?: SkillPackageIssue;
  source: string;
}

/** The prompt of a flow: for an update four blocks, the example and the add-on quoted. */
export function skillFlowPrompt(request: SkillFlowRequest, lang: UiLanguage): string {
  if (request.mode === 'repair_package') {
    const name = request.packageName?.trim() || t('skillFlow.repair.unnamed', lang);
    const error = request.errorMessage?.trim();
    const summary = request.repairSummary?.trim();
    return t('skillFlow.repair.lead', lang, { name })
      + (error ? `\n${t('skillFlow.repair.failure', lang, { message: error })}\n` : '\n')
      + (summary ? `${t('skillFlow.repair.summary', lang, { summary })}\n` : '')
      + t('skillFlow.repair.ask', lang);
  }
  const name = request.skillName?.trim() || '[skill-name]';
  return [
    t('skillFlow.update.lead', lang, { name }),
    t('skillFlow.update.hint', lang),
    `${t('skillFlow.example', lang)}\n"${t('skillFlow.update.example', lang, { name })}"`,
    `${t('skillFlow.addOn', lang)}\n"${t('skillFlow.update.addOn', lang)}"`,
  ].join('\n\n');
}

export function skillFlowContext(request: SkillFlowRequest): RepairFlowContext | null {
  if (request.mode !== 'repair_package') return null;
  const texts: Array<[keyof RepairFlowContext, string | undefined]> = [
    ['package_name', request.packageName],
    ['package_ref', request.packageRef?.trim() || '@package'],
    ['package_path', request.packagePath],
    ['original_package_path', request.originalPackagePath],
    ['repaired_package_path', request.repairedPackagePath],
    ['error_message', request.errorMessage],
    ['repair_summary', request.repairSummary],
  ];
  const context: RepairFlowContext = { kind: 'skill_flow', mode: 'repair_package', source: 'sidebar' };
  for (const [key, value] of texts) {
    const trimmed = value?.trim();
    if (trimmed) (context as unknown as Record<string, string>)[key] = trimmed;
  }
  if (request.packageIssue) context.package_issue = request.packageIssue;
  return context;
}

/** The package a repair flow attaches, when it names one. */
export function skillFlowAttachment(request: SkillFlowRequest, id: string): ChatAttachment | null {
  if (request.mode !== 'repair_package') return null;
  const path = request.packagePath?.trim();
  if (!path) return null;
  const name = request.packageName?.trim() || path.split(/[\\/]/).filter(Boolean).pop() || 'skill-package';
  const mimeType = mediaTypeOfPath(path);
  return { id, name, path, source: 'picker', ...(mimeType ? { mimeType } : {}) };
}
