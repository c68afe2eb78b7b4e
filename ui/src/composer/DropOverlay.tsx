import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

/** Shown over the window while files are dragged onto it. */
export function DropOverlay({ lang }: { lang: UiLanguage }) {
  return (
    <div className="drop-overlay" data-testid="drop-overlay">
      <div className="drop-overlay-title">{t('composer.drop.title', lang)}</div>
      <div className="drop-overlay-hint">{t('composer.drop.hint', lang)}</div>
    </div>
  );
}
