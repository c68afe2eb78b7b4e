import { catalogue, t } from '../../i18n/catalogue';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';

export const IMAGE_TOOLS = ['images', 'multimodal_preprocess'];

function tableOf(toolName: string): string {
  if (IMAGE_TOOLS.includes(toolName)) return 'images';
  return toolName === 'scheduler' || toolName === 'skills' ? toolName : 'tool';
}

/** "last_checked-at" gives "Last Checked At". */
function capitalisedKey(key: string): string {
  return key
    .replace(/[_-]+/g, ' ')
    .trim()
    .split(/\s+/)
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(' ');
}

/**
 * The label of a field: the tool's own table when a tool is named (argument rows),
 * then the general table, else the key itself.
 */
export function fieldLabel(key: string, lang: UiLanguage, toolName?: string): string {
  if (toolName !== undefined) {
    const own = `panel.field.${tableOf(toolName)}.${key}`;
    if (own in catalogue) return t(own, lang);
  }
  const general = `panel.field.general.${key.toLowerCase().replace(/ /g, '_')}`;
  if (general in catalogue) return t(general, lang);
  return lang === 'en' ? capitalisedKey(key) : t('panel.fieldLabel.raw', lang, { key });
}
