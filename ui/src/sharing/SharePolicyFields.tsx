// The expiry and passcode choices of a share, used by the share dialog and
// by the settings of an existing share.
import { useId } from 'react';
import { t } from '../i18n/catalogue';
import '../i18n/entries/sharing';
import type { UiLanguage } from '../i18n/types';
import { SHARE_PASSCODE_LENGTH } from './sharePaths';

export interface PolicyOption<V extends string> {
  value: V;
  label: string;
}

export interface SharePolicyFieldsProps<E extends string, P extends string> {
  disabled?: boolean;
  expiryOptions: readonly PolicyOption<E>[];
  expiryValue: E;
  expiryHelperText?: string;
  passcodeOptions: readonly PolicyOption<P>[];
  passcodeMode: P;
  passcode: string;
  passcodeHelperText?: string;
  passcodeInputVisible: boolean;
  passcodeInputError?: boolean;
  passcodeInputHelperText?: string;
  passcodePlaceholder?: string;
  passcodeRadioRow?: boolean;
  uiLanguage: UiLanguage;
  onExpiryChange: (value: E) => void;
  onPasscodeChange: (value: string) => void;
  onPasscodeModeChange: (value: P) => void;
}

export function SharePolicyFields<E extends string, P extends string>(props: SharePolicyFieldsProps<E, P>) {
  const { uiLanguage: lang, disabled = false, passcodeRadioRow = true } = props;
  const name = useId();
  const inputId = useId();
  const helperId = useId();
  return (
    <div className="share-policy">
      <fieldset className="share-policy-group" disabled={disabled}>
        <legend>{t('share.policy.expiration', lang)}</legend>
        <div className="share-policy-options row">
          {props.expiryOptions.map((option) => (
            <label key={option.value}>
              <input type="radio" name={`${name}-expiry`} value={option.value} checked={props.expiryValue === option.value}
                onChange={() => props.onExpiryChange(option.value)} />
              {option.label}
            </label>
          ))}
        </div>
        {props.expiryHelperText !== undefined ? <div className="share-policy-helper">{props.expiryHelperText || '\u00a0'}</div> : null}
      </fieldset>
      <fieldset className="share-policy-group" disabled={disabled}>
        <legend>{t('share.policy.passcode', lang)}</legend>
        <div className={passcodeRadioRow ? 'share-policy-options row' : 'share-policy-options column'}>
          {props.passcodeOptions.map((option) => (
            <label key={option.value}>
              <input type="radio" name={`${name}-passcode`} value={option.value} checked={props.passcodeMode === option.value}
                onChange={() => props.onPasscodeModeChange(option.value)} />
              {option.label}
            </label>
          ))}
        </div>
        {props.passcodeHelperText ? <div className="share-policy-helper">{props.passcodeHelperText}</div> : null}
        {props.passcodeInputVisible ? (
          <div className={props.passcodeInputError ? 'share-passcode-field error' : 'share-passcode-field'}>
            <label htmlFor={inputId}>{t('share.policy.customPasscode', lang)}</label>
            <input id={inputId} type="text" value={props.passcode} maxLength={SHARE_PASSCODE_LENGTH} autoComplete="off"
              spellCheck={false} placeholder={props.passcodePlaceholder} aria-invalid={props.passcodeInputError || undefined}
              aria-describedby={props.passcodeInputHelperText ? helperId : undefined}
              onChange={(event) => props.onPasscodeChange(event.target.value)} />
            {props.passcodeInputHelperText ? <div id={helperId} className="share-policy-helper">{props.passcodeInputHelperText}</div> : null}
          </div>
        ) : null}
      </fieldset>
    </div>
  );
}
