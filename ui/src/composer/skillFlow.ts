// Skill flows started from the Skills drawer: a new session whose composer
// holds the flow's prompt, not sent.
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

export interface SkillFlowRequest {
  mode: 'update';
  skillName?: string;
}

/** The prompt of a flow: four blocks, the example and the add-on quoted. */
export function skillFlowPrompt(request: SkillFlowRequest, lang: UiLanguage): string {
  const name = request.skillName?.trim() || '[skill-name]';
  return [
    t('skillFlow.update.lead', lang, { name }),
    t('skillFlow.update.hint', lang),
    `${t('skillFlow.example', lang)}\n"${t('skillFlow.update.example', lang, { name })}"`,
    `${t('skillFlow.addOn', lang)}\n"${t('skillFlow.update.addOn', lang)}"`,
  ].join('\n\n');
}
