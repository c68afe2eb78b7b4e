import { useRef, useState } from 'react';
import type { UiLanguage } from '../frame/language';
import { DELETE_BUSY_REASON } from '../chat/runtime/sessionActions';
import { failureText } from '../errors/failureText';
import { useModalDialog } from '../frame/dismiss';
import { CloseIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';

const FILES_FAILED = 'Failed to delete session files: ';

// The reasons the session actions give, in the interface language.
export function deleteReasonText(reason: string | undefined, lang: UiLanguage): string {
  if (!reason) return t('sessions.deleteDialog.failed', lang);
  if (reason === DELETE_BUSY_REASON) return t('sessions.deleteBusy', lang);
  if (reason.startsWith(FILES_FAILED)) return t('sessions.deleteFailedFiles', lang, { detail: reason.slice(FILES_FAILED.length) });
  return reason;
}

export interface DeleteDialogProps {
  lang: UiLanguage;
  title: string;
  onCancel(): void;
  onConfirm(): Promise<{ ok: boolean; reason?: string }>;
  onThrown(error: unknown): void;
}

export function DeleteConversationDialog({ lang, title, onCancel, onConfirm, onThrown }: DeleteDialogProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const dialog = useRef<HTMLDivElement | null>(null);
  useModalDialog(dialog, true, () => {
    if (!busy) onCancel();
  });

  async function confirm() {
    setBusy(true);
    setError(null);
    try {
      const result = await onConfirm();
      if (!result.ok) setError(deleteReasonText(result.reason, lang));
    } catch (thrown) {
      onThrown(thrown);
      setError(failureText(thrown).trim() || t('sessions.deleteDialog.failed', lang));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="dialog-backdrop">
      <div ref={dialog} className="dialog delete-dialog" role="dialog" aria-modal="true" aria-label={t('sessions.deleteDialog.title', lang)}>
        <div className="dialog-title">
          <h2>{t('sessions.deleteDialog.title', lang)}</h2>
          <button type="button" className="icon-button" aria-label={t('sessions.deleteDialog.close', lang)} disabled={busy} onClick={onCancel}>
            <CloseIcon size={14} />
          </button>
        </div>
        <p className="dialog-note">{t('sessions.deleteDialog.message', lang)}</p>
        <p className="delete-dialog-conversation">{t('sessions.deleteDialog.conversation', lang, { title })}</p>
        {error && <p className="dialog-error" role="alert">{error}</p>}
        <div className="dialog-footer">
          <button type="button" disabled={busy} onClick={onCancel}>
            {t('sessions.deleteDialog.cancel', lang)}
          </button>
          <button type="button" className="danger" disabled={busy} onClick={() => void confirm()}>
            {t('sessions.deleteDialog.confirm', lang)}
          </button>
        </div>
      </div>
    </div>
  );
}
