import { useRef, useState } from 'react';
import type { UiLanguage } from '../frame/language';
import { DELETE_BUSY_REASON } from '../chat/runtime/sessionActions';
import { wordedCoreLine } from '../errors/coreLines';
import { failureText } from '../errors/failureText';
import { useModalDialog } from '../frame/dismiss';
import { CloseIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import '../i18n/entries/coreLines';

const FILES_FAILED = 'Failed to delete session files: ';

// The reasons the session actions give, in the interface language.
export function deleteReasonText(reason: string | undefined, lang: UiLanguage): string {
  if (!reason) return t('sessions.deleteDialog.failed', lang);
  if (reason === DELETE_BUSY_REASON) return t('sessions.deleteBusy', lang);
  if (reason.startsWith(FILES_FAILED)) {
    return t('sessions.deleteFailedFiles', lang, { detail: wordedCoreLine(reason.slice(FILES_FAILED.length), lang) });
  }
  return wordedCoreLine(reason, lang);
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
  // What the delete answered, worded where shown: the session actions' reason, or the text of a failure thrown.
  const [failure, setFailure] = useState<{ reason: string } | { thrown: string } | null>(null);
  const error = failure === null ? null
    : 'reason' in failure ? deleteReasonText(failure.reason, lang)
    : wordedCoreLine(failure.thrown, lang) || t('sessions.deleteDialog.failed', lang);
  const dialog = useRef<HTMLDivElement | null>(null);
  useModalDialog(dialog, true, () => {
    if (!busy) onCancel();
  });

  async function confirm() {
    setBusy(true);
    setFailure(null);
    try {
      const result = await onConfirm();
      if (!result.ok) setFailure({ reason: result.reason ?? '' });
    } catch (thrown) {
      onThrown(thrown);
      setFailure({ thrown: failureText(thrown).trim() });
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
