import { t } from '../../i18n/catalogue';
import '../../i18n/entries/tools';
import '../../i18n/entries/panel';
import type { UiLanguage } from '../../i18n/types';

const STAGES = ['env_validation', 'upload', 'vision', 'cleanup'];
const MODES = ['ref', 'local', 'url'];

export function imageStageLabel(stage: string, lang: UiLanguage): string {
  const key = stage.trim().toLowerCase();
  return t(`panel.stage.${STAGES.includes(key) ? key : 'other'}`, lang);
}

export function imageModeLabel(mode: string, lang: UiLanguage): string {
  const key = mode.trim().toLowerCase();
  return t(`tools.images.mode.${MODES.includes(key) ? key : 'auto'}`, lang);
}
