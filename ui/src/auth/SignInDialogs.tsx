// The sign-in dialogs ("Sign In Required", the waiting dialog, the failure
// dialog), the success notice and, over the main view, the blocking layer
// while the account information loads and the sign-in error notice.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { wordedCoreLine } from '../errors/coreLines';
import { useDialogFocus, useDismiss, useEscapeLayer, useFocusTrap } from '../frame/dismiss';
import { t } from '../i18n/catalogue';
import '../i18n/entries/auth';
import { failureDialogTexts } from './failureDialog';
import type { SignInFlow, SignInState } from './signInFlow';
import './signIn.css';

export const SIGNED_IN_NOTICE_MS = 3000;

export function SignInDialogs({ flow, state }: { flow: SignInFlow; state: SignInState }) {
  const { dialogs } = state;
  const lang = dialogs.language;
  const say = (key: string) => t(key, lang);
  const required = useRef<HTMLDivElement | null>(null);
  const waiting = useRef<HTMLDivElement | null>(null);
  const failureBox = useRef<HTMLDivElement | null>(null);
  // "Sign In Required" closes on a press outside and on Escape; the other two do not close on a press outside.
  useDismiss(required, dialogs.signInRequired, flow.closeSignInRequired, true);
  useDialogFocus(required, dialogs.signInRequired);
  useFocusTrap(required, dialogs.signInRequired);
  useEscapeLayer(dialogs.waiting, () => {});
  useDialogFocus(waiting, dialogs.waiting);
  useFocusTrap(waiting, dialogs.waiting);
  useEscapeLayer(dialogs.failure !== null, flow.closeFailure);
  useDialogFocus(failureBox, dialogs.failure !== null);
  useFocusTrap(failureBox, dialogs.failure !== null);

  const [noticeShown, setNoticeShown] = useState(false);
  useEffect(() => {
    if (dialogs.signedInNotice === 0) return;
    setNoticeShown(true);
    const timer = setTimeout(() => setNoticeShown(false), SIGNED_IN_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [dialogs.signedInNotice]);

  const failure = dialogs.failure ? failureDialogTexts(dialogs.failure, lang) : null;
  return createPortal(
    <>
      {dialogs.signInRequired ? (
        <div className="dialog-backdrop">
          <div ref={required} className="dialog sign-in-dialog" role="dialog" aria-modal="true" aria-label={say('auth.required.title')}>
            <div className="dialog-title"><h3>{say('auth.required.title')}</h3></div>
            <p>{say('auth.required.text')}</p>
            <div className="dialog-footer">
              <button type="button" className="primary" onClick={() => void flow.login()}>{say('auth.required.signIn')}</button>
            </div>
          </div>
        </div>
      ) : null}
      {dialogs.waiting ? (
        <div className="dialog-backdrop">
          <div ref={waiting} className="dialog sign-in-dialog" role="dialog" aria-modal="true" aria-label={say('auth.waiting.title')}>
            <div className="dialog-title"><h3>{say('auth.waiting.title')}</h3></div>
            <p className="sign-in-waiting"><span className="spinner" aria-hidden /> {say('auth.waiting.browser')}</p>
            <p className="dialog-note">{say('auth.waiting.after')}</p>
            <div className="dialog-footer">
              <button type="button" onClick={flow.cancel}>{say('auth.waiting.cancel')}</button>
              <button type="button" className="primary" disabled={dialogs.preparing} onClick={flow.reopen}>{say('auth.waiting.reopen')}</button>
            </div>
          </div>
        </div>
      ) : null}
      {failure ? (
        <div className="dialog-backdrop">
          <div ref={failureBox} className="dialog sign-in-dialog" role="alertdialog" aria-modal="true" aria-label={failure.title}>
            <div className="dialog-title"><h3>{failure.title}</h3></div>
            <p>{failure.message}</p>
            {failure.detail ? <p className="sign-in-detail">{failure.detail}</p> : null}
            <div className="dialog-footer">
              <button type="button" onClick={flow.closeFailure}>{say('auth.failure.gotIt')}</button>
              <button type="button" className="primary" onClick={flow.retryFromFailure}>{say('auth.failure.signInAgain')}</button>
            </div>
          </div>
        </div>
      ) : null}
      {noticeShown ? <div className="sign-in-notice" role="status">{say('auth.signedIn')}</div> : null}
      {state.isLoading ? (
        <div className="sign-in-loading" role="status" aria-busy="true">
          <span className="spinner" aria-hidden /> {say('auth.fetchingUserInfo')}
        </div>
      ) : null}
      {state.error ? (
        <div className="sign-in-error-notice" role="alert">
          <span>{say('auth.signInFailed') + wordedCoreLine(state.error.message, lang)}</span>
          <button type="button" className="icon-button" aria-label={say('auth.dismiss')} onClick={flow.clearError}>✕</button>
        </div>
      ) : null}
    </>,
    document.body,
  );
}
