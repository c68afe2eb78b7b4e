// The settings of an existing share: title, description, expiry and passcode;
// it hands back only what changed.
import { useEffect, useId, useRef, useState } from 'react';
import { useModalDialog } from '../../frame/dismiss';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import { SharePolicyFields } from '../SharePolicyFields';
import type { SharedResourceItem } from '../shareRecords';
import { shareRecordValidityLine } from './shareRecordView';
import {
  canSaveSettings, initialSettingsForm, SETTINGS_EXPIRY_CHOICES, settingsChanges, settingsPatch, withPasscodeMode,
  type SettingsExpiryChoice, type ShareSettingsForm, type ShareSettingsPatch,
} from './shareSettings';
import '../sharing.css';

export interface ShareEditSettingsDialogProps {
  open: boolean;
  target: SharedResourceItem | null;
  error?: string | null;
  loading?: boolean;
  uiLanguage: UiLanguage;
  onClose: () => void;
  onEditSettings: (item: SharedResourceItem, patch: ShareSettingsPatch) => void;
}

const EMPTY_FORM: ShareSettingsForm = { title: '', description: '', expiry: 'keep', passcodeMode: 'none', passcode: '' };

export function ShareEditSettingsDialog({ open, target, error, loading = false, uiLanguage: lang, onClose, onEditSettings }: ShareEditSettingsDialogProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleInput = useRef<HTMLInputElement | null>(null);
  const headingId = useId();
  const [form, setForm] = useState<ShareSettingsForm>(EMPTY_FORM);
  useEffect(() => {
    if (open && target) {
      setForm(initialSettingsForm(target));
      requestAnimationFrame(() => titleInput.current?.focus());
    }
  }, [open, target]);
  useModalDialog(box, open, () => !loading && onClose());
  if (!open || !target) return null;
  const changes = settingsChanges(form, target);
  const hasPasscode = target.passcode.trim() !== '';
  const required = form.passcodeMode === 'required';
  const fieldHelper = changes.passcodeInvalid
    ? t('share.passcode.invalid', lang)
    : t(hasPasscode ? 'shareRecords.passcode.newHelper' : 'shareRecords.passcode.requireHelper', lang);
  return (
    <div className="share-dialog-layer">
      <div ref={box} className="share-dialog" role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <div className="share-dialog-header">
          <h2 id={headingId}>{t('shareRecords.settings.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('share.close', lang)} disabled={loading} onClick={onClose}>×</button>
        </div>
        <form className="share-form" onSubmit={(event) => {
          event.preventDefault();
          if (canSaveSettings(form, target, loading)) onEditSettings(target, settingsPatch(form, target));
        }}>
          <label className={form.title.trim() ? 'share-field' : 'share-field error'}>
            <span>{t('share.field.title', lang)}</span>
            <input ref={titleInput} type="text" value={form.title} disabled={loading} aria-invalid={!form.title.trim() || undefined}
              onChange={(event) => setForm({ ...form, title: event.target.value })} />
          </label>
          <label className="share-field">
            <span>{t('share.field.description', lang)}</span>
            <textarea rows={2} value={form.description} disabled={loading} onChange={(event) => setForm({ ...form, description: event.target.value })} />
          </label>
          <SharePolicyFields<SettingsExpiryChoice, 'required' | 'none'>
            disabled={loading}
            uiLanguage={lang}
            expiryOptions={SETTINGS_EXPIRY_CHOICES.map((value) => ({ value, label: t(`shareRecords.expiry.${value}`, lang) }))}
            expiryValue={form.expiry}
            expiryHelperText={shareRecordValidityLine(target, lang)}
            passcodeOptions={[
              { value: 'required', label: t('share.passcodeMode.required', lang) },
              { value: 'none', label: t('share.passcodeMode.none', lang) },
            ]}
            passcodeMode={form.passcodeMode}
            passcode={form.passcode}
            passcodeHelperText={required ? t('shareRecords.passcode.helper', lang) : '\u00a0'}
            passcodeInputVisible={required}
            passcodeInputError={changes.passcodeInvalid}
            passcodeInputHelperText={fieldHelper}
            passcodePlaceholder={t('shareRecords.passcode.placeholder', lang)}
            onExpiryChange={(expiry) => setForm({ ...form, expiry })}
            onPasscodeChange={(passcode) => setForm({ ...form, passcode })}
            onPasscodeModeChange={(mode) => setForm(withPasscodeMode(form, mode, target))}
          />
          {error ? <div role="alert" className="share-error">{error}</div> : null}
          <div className="share-dialog-actions">
            <button type="button" disabled={loading} onClick={onClose}>{t('share.cancel', lang)}</button>
            <button type="submit" className="share-primary" disabled={!canSaveSettings(form, target, loading)}>
              {loading ? <span className="drawer-spinner" aria-hidden /> : null}
              {t('shareRecords.settings.save', lang)}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
