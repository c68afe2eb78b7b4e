// The export dialog: one mode, "Direct export"; not dismissible while it runs.
import { useId, useRef } from 'react';
import { useModalDialog } from '../../frame/dismiss';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/skills';
import type { UiLanguage } from '../../i18n/types';

export interface SkillExportDialogProps {
  uiLanguage: UiLanguage;
  exporting: boolean;
  onExport: () => void;
  onClose: () => void;
}

export function SkillExportDialog({ uiLanguage: lang, exporting, onExport, onClose }: SkillExportDialogProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  useModalDialog(box, true, () => !exporting && onClose());
  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="confirm-dialog-header">
          <h2 id={titleId}>{t('skills.export.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', lang)} disabled={exporting} onClick={onClose}>×</button>
        </div>
        <div className="skill-export-mode" role="radiogroup">
          <label>
            <input type="radio" checked readOnly name="skill-export-mode" />
            <strong>{t('skills.export.direct', lang)}</strong>
          </label>
          <p className="confirm-dialog-message">{t('skills.export.directHelp', lang)}</p>
        </div>
        <div className="confirm-dialog-actions">
          <button type="button" disabled={exporting} onClick={onClose}>{t('confirm.cancel', lang)}</button>
          <button type="button" className="confirm-brand" disabled={exporting} onClick={onExport}>
            {exporting ? <span className="drawer-spinner" aria-hidden /> : null}
            {t('skills.export.confirm', lang)}
          </button>
        </div>
      </div>
    </div>
  );
}
