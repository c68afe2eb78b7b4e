// The dialog where the user sets or clears the maker API key; it cannot be
// closed while a save or clear runs.
import { useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useModalDialog } from '../frame/dismiss';
import { useDiscardChanges } from '../frame/DiscardChangesPrompt';
import { CloseIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import '../i18n/entries/auth';
import type { UiLanguage } from '../i18n/types';
import { clearApiKey, saveApiKey, type ApiKeyActions } from './apiKeyDialog';
// The saved notice looks like the sign-in's.
import '../auth/signIn.css';

export const API_KEY_NOTICE_MS = 3000;

interface Props {
  open: boolean;
  storedKey: string | null;
  uiLanguage: UiLanguage;
  onClose: () => void;
  actions: ApiKeyActions;
  /** The address of the page where keys are made; empty when none is known. */
  apiKeyPageUrl: () => Promise<string>;
  openUrl: (url: string) => void;
}

export function ApiKeyDialog({ open, storedKey, uiLanguage, onClose, actions, apiKeyPageUrl, openUrl }: Props) {
  const say = (key: string) => t(key, uiLanguage);
  const [value, setValue] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [pageUrl, setPageUrl] = useState('');
  const [noticeShown, setNoticeShown] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  const fieldId = useId();
  useEffect(() => {
    if (!open) return;
    setValue(storedKey ?? '');
    setError('');
    let current = true;
    void apiKeyPageUrl().then((url) => current && setPageUrl(url));
    field.current?.focus();
    return () => void (current = false);
    // The stored key is read when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  useEffect(() => {
    if (!noticeShown) return;
    const timer = setTimeout(() => setNoticeShown(false), API_KEY_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [noticeShown]);
  const close = () => {
    if (!busy) onClose();
  };
  const discard = useDiscardChanges(open && !busy && value !== (storedKey ?? ''), uiLanguage, onClose);
  useModalDialog(box, open, close, discard.options);

  const run = async (step: () => Promise<{ ok: boolean; errorKey?: string }>, notice: boolean) => {
    setBusy(true);
    setError('');
    setNoticeShown(false);
    const outcome = await step();
    setBusy(false);
    if (!outcome.ok) return setError(say(outcome.errorKey!));
    if (notice) setNoticeShown(true);
    onClose();
  };

  return (
    <>
      {open
        ? createPortal(
          <div className="dialog-backdrop">
            <div ref={box} className="dialog api-key-dialog" role="dialog" aria-modal="true" aria-label={say('apiKey.title')}>
              <div className="dialog-title">
                <h3>{say('apiKey.title')}</h3>
                <button type="button" className="icon-button" aria-label={say('frame.close')} disabled={busy} onClick={close}><CloseIcon size={14} /></button>
              </div>
              <div className="api-key-need">
                <strong>{say('apiKey.need')}</strong>
                <span className="dialog-note">{say('apiKey.needText')}</span>
                <button type="button" className="text-button" disabled={!pageUrl} onClick={() => openUrl(pageUrl)}>{say('apiKey.get')}</button>
              </div>
              <label htmlFor={fieldId}>{say('apiKey.label')}</label>
              <input id={fieldId} ref={field} type="password" autoComplete="off" placeholder="sk-..." value={value}
                onChange={(e) => { setValue(e.target.value); setError(''); }} />
              {error ? <p className="dialog-error" role="alert">{error}</p> : null}
              <div className="dialog-footer">
                <button type="button" disabled={busy} onClick={close}>{say('apiKey.cancel')}</button>
                <button type="button" disabled={busy || !storedKey} onClick={() => void run(() => clearApiKey(actions), false)}>
                  {say('apiKey.clear')}
                </button>
                <button type="button" className="primary" disabled={busy || value.trim() === ''}
                  onClick={() => void run(() => saveApiKey(actions, value), true)}>
                  {busy ? <span className="spinner" aria-hidden /> : null} {say('apiKey.save')}
                </button>
              </div>
              {discard.prompt}
            </div>
          </div>,
          document.body,
        )
        : null}
      {noticeShown ? createPortal(<div className="sign-in-notice" role="status">{say('apiKey.saved')}</div>, document.body) : null}
    </>
  );
}
