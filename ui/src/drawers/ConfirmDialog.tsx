// A confirmation asked inside a drawer. While `loading` it cannot be dismissed
// and its buttons are disabled, the confirm button showing a spinner. Escape
// stops at the dialog also then, so that it does not close the drawer behind.
import { useId, useRef } from 'react';
import { useModalDialog } from '../frame/dismiss';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

export interface ConfirmDialogProps {
  uiLanguage: UiLanguage;
  open: boolean;
  title: string;
  message: string;
  error?: string | null;
  cancelText?: string;
  confirmText?: string;
  /** "danger" (the default) or "brand". */
  tone?: 'danger' | 'brand';
  loading?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const { uiLanguage: lang, open, loading = false, onCancel } = props;
  const titleId = useId();
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, open, () => !loading && onCancel());
  if (!open) return null;
  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="confirm-dialog-header">
          <h2 id={titleId}>{props.title}</h2>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', lang)} disabled={loading} onClick={onCancel}>
            ×
          </button>
        </div>
        <p className="confirm-dialog-message">{props.message}</p>
        {props.error ? <div role="alert" className="confirm-dialog-error">{props.error}</div> : null}
        <div className="confirm-dialog-actions">
          <button type="button" disabled={loading} onClick={onCancel}>{props.cancelText ?? t('confirm.cancel', lang)}</button>
          <button type="button" className={props.tone === 'brand' ? 'confirm-brand' : 'confirm-danger'} disabled={loading}
            onClick={props.onConfirm}>
            {loading ? <span className="drawer-spinner" aria-hidden /> : null}
            {props.confirmText ?? t('confirm.confirm', lang)}
          </button>
        </div>
      </div>
    </div>
  );
}
