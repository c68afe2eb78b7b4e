// The share dialog: the form that publishes a web page or a skill, then the
// link with its passcode and validity, the QR code, copying and visiting.
import { useCallback, useContext, useEffect, useId, useRef, useState } from 'react';
import { wordedCoreLine } from '../errors/coreLines';
import { useModalDialog } from '../frame/dismiss';
import { t } from '../i18n/catalogue';
import '../i18n/entries/coreLines';
import '../i18n/entries/sharing';
import type { UiLanguage } from '../i18n/types';
import { SharePolicyFields, type PolicyOption } from './SharePolicyFields';
import { ShareQrCodeDialog } from './ShareQrCodeDialog';
import { isValidSharePasscode, shareTitleFromPath } from './sharePaths';
import type { ShareType } from './shareRecords';
import type { ShareExpiryDays } from './shareRequest';
import { SharingContext } from './shareServices';
import type { ShareResult, ShareTarget } from './shareTarget';
import { shareEventProperties } from './shareTelemetry';
import { buildShareDetailsText, shareValidityText } from './shareTexts';
import './sharing.css';

export type ShareExpiryChoice = 'never' | '90d' | '30d' | '7d';
export type SharePasscodeMode = 'required' | 'none';

export const EXPIRY_DAYS: Record<ShareExpiryChoice, ShareExpiryDays> = { never: null, '90d': 90, '30d': 30, '7d': 7 };
const EXPIRY_CHOICES: ShareExpiryChoice[] = ['never', '90d', '30d', '7d'];

export interface ShareDialogProps {
  open: boolean;
  target: ShareTarget | null;
  uiLanguage: UiLanguage;
  onClose: () => void;
  onShared?: (result: ShareResult) => void;
}

interface Notice {
  text: string;
  error: boolean;
}

const initialTitle = (target: ShareTarget | null) =>
  target?.defaultTitle?.trim() || shareTitleFromPath(target?.filePath ?? target?.skillName ?? '');

/** Whether "Generate link" may run. */
export function canGenerate(input: { hasTarget: boolean; title: string; generating: boolean; passcodeMode: SharePasscodeMode; passcode: string }): boolean {
  const passcodeInvalid = input.passcodeMode === 'required' && input.passcode !== '' && !isValidSharePasscode(input.passcode);
  return input.hasTarget && input.title.trim() !== '' && !input.generating && !passcodeInvalid;
}

export function ShareDialog({ open, target, uiLanguage: lang, onClose, onShared }: ShareDialogProps) {
  const sharing = useContext(SharingContext);
  const box = useRef<HTMLDivElement | null>(null);
  const titleInput = useRef<HTMLInputElement | null>(null);
  const headingId = useId();
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [expiry, setExpiry] = useState<ShareExpiryChoice>('never');
  const [passcodeMode, setPasscodeMode] = useState<SharePasscodeMode>('required');
  const [passcode, setPasscode] = useState('');
  // The page's words, or the core's or a service's as they came, worded where shown.
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ShareResult | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [qrOpen, setQrOpen] = useState(false);
  const [generating, setGenerating] = useState(false);
  const running = useRef(false);

  useEffect(() => {
    if (!open) {
      setQrOpen(false);
      return;
    }
    setTitle(initialTitle(target));
    setDescription(target?.description?.trim() ?? '');
    setExpiry('never');
    setPasscodeMode('required');
    setPasscode('');
    setError(null);
    setResult(null);
    setNotice(null);
    setQrOpen(false);
    requestAnimationFrame(() => titleInput.current?.focus());
  }, [open, target]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), notice.error ? 6000 : 3000);
    return () => clearTimeout(timer);
  }, [notice]);

  useModalDialog(box, open && !qrOpen, () => !running.current && onClose());

  const shareType: ShareType = target?.shareType ?? 'html';
  const passcodeInvalid = passcodeMode === 'required' && passcode !== '' && !isValidSharePasscode(passcode);
  const enabled = canGenerate({ hasTarget: Boolean(target), title, generating, passcodeMode, passcode });
  const expiresDays = EXPIRY_DAYS[expiry];

  const track = useCallback(
    (event: string, status: 'completed' | 'failed', passcodeRequired: boolean, failureStage?: 'generate' | 'open_link') =>
      sharing?.services.track(event, shareEventProperties({ shareType, status, target, passcodeRequired, expiresDays, failureStage })),
    [sharing, shareType, target, expiresDays],
  );

  async function generate() {
    if (!sharing || !target || passcodeInvalid || running.current) return;
    const { services } = sharing;
    running.current = true;
    setGenerating(true);
    setError(null);
    setResult(null);
    const required = passcodeMode === 'required';
    try {
      const filePath = shareType === 'skill'
        ? (await services.exportSkill(target.skillName ?? '')).package_path
        : target.filePath ?? '';
      const reply = await services.client.generateSharedResource({
        share_type: shareType,
        session_id: target.sessionId,
        file_path: filePath,
        base_dir: target.baseDir,
        base_dirs: target.baseDirs,
        share_title: title.trim(),
        description: description.trim(),
        expires_days: expiresDays,
        ...(required && passcode ? { passcode } : {}),
        generate_passcode: required,
      });
      if (!reply.status || !reply.data) {
        track('share.generated', 'failed', required, 'generate');
        setError(reply.error_msg || t('share.error.generate', lang));
        return;
      }
      const shared: ShareResult = { response: reply, data: reply.data, landingLink: reply.data.share_link };
      setResult(shared);
      sharing.services.track('share.generated', shareEventProperties({
        shareType: reply.data.share_type, status: 'completed', target, passcodeRequired: reply.data.passcode_required, expiresDays,
      }));
      onShared?.(shared);
    } catch (failure) {
      track('share.generated', 'failed', required, 'generate');
      const message = failure instanceof Error ? failure.message : String(failure);
      if (message.includes('SHARED_RESOURCE_FILE_TOO_LARGE')) {
        setError(t(shareType === 'skill' ? 'share.error.skillTooLarge' : 'share.error.htmlTooLarge', lang));
      } else setError(message);
    } finally {
      running.current = false;
      setGenerating(false);
    }
  }

  const link = result?.landingLink.trim() ?? '';
  const validity = shareValidityText(result?.data.expires_at, lang);
  const resultShareType = result?.data.share_type ?? shareType;
  const passcodeShown = result?.data.passcode || '';

  async function copyDetails() {
    if (!sharing || !result) return;
    sharing.services.track('share.copied', shareEventProperties({
      shareType: resultShareType, status: 'completed', target, passcodeRequired: result.data.passcode_required, expiresDays,
    }));
    const text = buildShareDetailsText({
      shareType: resultShareType, title, sharerName: sharing.services.sharerDisplayName(), shareLink: link, passcode: passcodeShown, expiryValue: validity,
    }, lang) ?? link;
    try {
      await sharing.services.copy(text);
      setNotice({ text: t('share.notice.detailsCopied', lang), error: false });
    } catch (failure) {
      console.error('Failed to copy shared resource text:', failure);
      setError(t('share.error.copy', lang));
      setNotice({ text: t('share.error.copy', lang), error: true });
    }
  }

  function viewQr() {
    if (!sharing || !result || !link) return;
    sharing.services.track('share.qr_viewed', shareEventProperties({
      shareType: resultShareType, status: 'completed', target, passcodeRequired: result.data.passcode_required, expiresDays,
    }));
    setQrOpen(true);
  }

  async function visit() {
    if (!sharing || !result) return;
    const properties = { shareType: resultShareType, target, passcodeRequired: result.data.passcode_required, expiresDays };
    try {
      await sharing.services.openLink(link);
      sharing.services.track('share.opened', shareEventProperties({ ...properties, status: 'completed' }));
    } catch (failure) {
      sharing.services.track('share.opened', shareEventProperties({ ...properties, status: 'failed', failureStage: 'open_link' }));
      console.error('Failed to open shared resource link:', failure);
      setNotice({ text: t('share.error.openLink', lang), error: true });
    }
  }

  if (!open) return null;
  const expiryOptions: PolicyOption<ShareExpiryChoice>[] = EXPIRY_CHOICES.map((value) => ({ value, label: t(`share.expiry.${value}`, lang) }));
  const passcodeOptions: PolicyOption<SharePasscodeMode>[] = [
    { value: 'required', label: t('share.passcodeMode.required', lang) },
    { value: 'none', label: t('share.passcodeMode.none', lang) },
  ];
  const heading = result
    ? t(resultShareType === 'skill' ? 'share.dialog.doneSkill' : 'share.dialog.doneHtml', lang)
    : t(shareType === 'skill' ? 'share.dialog.titleSkill' : 'share.dialog.titleHtml', lang);
  return (
    <div className="share-dialog-layer">
      {notice ? (
        <div className={notice.error ? 'share-notice error' : 'share-notice'} role={notice.error ? 'alert' : 'status'}>
          {notice.text || t('share.notice.copied', lang)}
        </div>
      ) : null}
      <div ref={box} className="share-dialog" role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <div className="share-dialog-header">
          <h2 id={headingId}>{heading}</h2>
          {result ? <button type="button" className="drawer-close" aria-label={t('share.close', lang)} onClick={onClose}>×</button> : null}
        </div>
        {result ? (
          <div className="share-result">
            <div className="share-access-row">
              <span>{t('share.accessMethod', lang)}</span>
              <button type="button" onClick={viewQr} disabled={!link}>{t('share.viewQr', lang)}</button>
              <button type="button" onClick={() => void copyDetails()}>{t('share.copyDetails', lang)}</button>
            </div>
            <dl className="share-result-lines">
              <div><dt>{t('share.link', lang)}</dt><dd className="share-result-link">{link}</dd></div>
              <div><dt>{t('share.passcode', lang)}</dt><dd className="share-result-passcode">{passcodeShown || t('share.noPasscode', lang)}</dd></div>
              <div><dt>{t('share.validity', lang)}</dt><dd className="share-result-validity">{validity}</dd></div>
            </dl>
            {error ? <div role="alert" className="share-error">{wordedCoreLine(error, lang)}</div> : null}
            <div className="share-dialog-actions">
              <button type="button" className="share-primary" onClick={() => void visit()}>{t('share.visit', lang)}</button>
            </div>
          </div>
        ) : (
          <form className="share-form" onSubmit={(event) => { event.preventDefault(); if (enabled) void generate(); }}>
            <label className="share-field">
              <span>{t('share.field.title', lang)}</span>
              <input ref={titleInput} type="text" value={title} disabled={generating} onChange={(event) => setTitle(event.target.value)} />
            </label>
            <label className="share-field">
              <span>{t('share.field.description', lang)}</span>
              <textarea rows={2} value={description} disabled={generating} onChange={(event) => setDescription(event.target.value)} />
            </label>
            <SharePolicyFields
              disabled={generating}
              uiLanguage={lang}
              expiryOptions={expiryOptions}
              expiryValue={expiry}
              passcodeOptions={passcodeOptions}
              passcodeMode={passcodeMode}
              passcode={passcode}
              passcodeInputVisible={passcodeMode === 'required'}
              passcodeInputError={passcodeInvalid}
              passcodeInputHelperText={t(passcodeInvalid ? 'share.passcode.invalid' : 'share.passcode.helper', lang)}
              passcodePlaceholder={t('share.passcode.placeholder', lang)}
              onExpiryChange={setExpiry}
              onPasscodeChange={setPasscode}
              onPasscodeModeChange={(mode) => {
                setPasscodeMode(mode);
                if (mode === 'none') setPasscode('');
              }}
            />
            {error ? <div role="alert" className="share-error">{wordedCoreLine(error, lang)}</div> : null}
            <div className="share-dialog-actions">
              <button type="button" disabled={generating} onClick={onClose}>{t('share.cancel', lang)}</button>
              <button type="submit" className="share-primary" disabled={!enabled} aria-busy={generating || undefined}>
                {generating ? <span className="drawer-spinner" aria-hidden /> : null}
                {t('share.generate', lang)}
              </button>
            </div>
          </form>
        )}
      </div>
      <ShareQrCodeDialog open={open && qrOpen && Boolean(link)} title={title} link={link} uiLanguage={lang} onClose={() => setQrOpen(false)} />
    </div>
  );
}

export default ShareDialog;
