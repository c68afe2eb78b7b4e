// The confirmations of unpublishing and deleting a share record.
import { ConfirmDialog } from '../../drawers/ConfirmDialog';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import type { SharedResourceItem } from '../shareRecords';

export interface ShareUnpublishDialogProps {
  target: SharedResourceItem | null;
  error?: string | null;
  mutatingCode?: string | null;
  uiLanguage: UiLanguage;
  onClose: () => void;
  onConfirm: (item: SharedResourceItem) => void;
}

export function ShareUnpublishDialog({ target, error, mutatingCode, uiLanguage: lang, onClose, onConfirm }: ShareUnpublishDialogProps) {
  return (
    <ConfirmDialog uiLanguage={lang} open={target !== null} title={t('shareRecords.menu.unpublish', lang)}
      message={t('shareRecords.unpublish.message', lang)} error={error ?? null} cancelText={t('shareRecords.unpublish.keep', lang)}
      confirmText={t('shareRecords.menu.unpublish', lang)} loading={Boolean(mutatingCode)}
      onCancel={onClose} onConfirm={() => target && onConfirm(target)} />
  );
}

export type ShareDeleteDialogProps = Omit<ShareUnpublishDialogProps, 'error'>;

export function ShareDeleteDialog({ target, mutatingCode, uiLanguage: lang, onClose, onConfirm }: ShareDeleteDialogProps) {
  return (
    <ConfirmDialog uiLanguage={lang} open={target !== null} title={t('shareRecords.menu.delete', lang)}
      message={t('shareRecords.delete.message', lang)} cancelText={t('share.cancel', lang)}
      confirmText={t('shareRecords.menu.delete', lang)} loading={Boolean(mutatingCode)}
      onCancel={onClose} onConfirm={() => target && onConfirm(target)} />
  );
}
