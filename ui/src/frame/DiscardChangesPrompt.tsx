// Asks before a dialog's changed fields are thrown away: Escape on a changed
// dialog shows the question inside it, "Keep editing" (or Escape again) goes
// back to the fields, "Discard" closes the dialog.
import { useEffect, useState, type ReactNode } from 'react';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import type { ModalDialogOptions } from './dismiss';

export function useDiscardChanges(changed: boolean, uiLanguage: UiLanguage, onDiscard: () => void): { options: ModalDialogOptions; prompt: ReactNode } {
  const [asking, setAsking] = useState(false);
  useEffect(() => {
    if (!changed) setAsking(false);
  }, [changed]);
  const options: ModalDialogOptions = { changed, onEscapeWithChanges: () => setAsking((now) => !now) };
  const prompt = asking ? (
    <div className="discard-prompt" role="alertdialog" aria-modal="true" aria-label={t('frame.discard.title', uiLanguage)}>
      <strong>{t('frame.discard.title', uiLanguage)}</strong>
      <p>{t('frame.discard.message', uiLanguage)}</p>
      <div className="dialog-footer">
        <button type="button" autoFocus onClick={() => setAsking(false)}>{t('frame.discard.keep', uiLanguage)}</button>
        <button type="button" className="danger" onClick={() => {
          setAsking(false);
          onDiscard();
        }}>{t('frame.discard.confirm', uiLanguage)}</button>
      </div>
    </div>
  ) : null;
  return { options, prompt };
}
