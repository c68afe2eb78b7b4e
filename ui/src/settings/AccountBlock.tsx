// The settings' account block: the signed-in account with "Sign out", or the
// nickname with the API-key mode, its company and the sign-in button; and the
// day's usage under either.
import type { ReactNode } from 'react';
import { t } from '../i18n/catalogue';
import '../i18n/entries/auth';
import type { UiLanguage } from '../i18n/types';
import type { UsagePollState } from '../services/usagePoll';
import type { AccountBlockView } from './accountBlock';

export function UsageBlock({ usage, uiLanguage }: { usage: UsagePollState; uiLanguage: UiLanguage }) {
  if (!usage.usage) return null;
  const { ratioLabel, progressValue } = usage.usage;
  return (
    <>
      <h4>{t('account.usage.title', uiLanguage)}</h4>
      <div className="settings-box usage-box" title={usage.error ? t('account.usage.stale', uiLanguage) : undefined}>
        <div className="usage-line">
          <span>{t('account.usage.label', uiLanguage)}</span>
          <span className="usage-ratio">{ratioLabel}</span>
        </div>
        {progressValue !== null ? (
          <progress className="usage-progress" max={100} value={progressValue} aria-label={t('account.usage.label', uiLanguage)} />
        ) : null}
      </div>
    </>
  );
}

interface Props {
  view: AccountBlockView;
  uiLanguage: UiLanguage;
  regionBadge: string;
  usage: UsagePollState;
  /** The nickname field, its saving note and its error (shown while nobody is signed in). */
  nicknameField: ReactNode;
  onSignIn: () => void;
  onSignOut: () => void;
}

export function AccountBlock({ view, uiLanguage, regionBadge, usage, nicknameField, onSignIn, onSignOut }: Props) {
  const say = (key: string) => t(key, uiLanguage);
  const badge = regionBadge ? <span className="badge">{regionBadge}</span> : null;
  if (view.kind === 'signed_in') {
    return (
      <>
        <h4>{say('account.userInfo')} {badge}</h4>
        <div className="settings-box account-box">
          <div className="account-name">{view.displayName}</div>
          {view.companyName ? <div className="account-company">{view.companyName}</div> : null}
        </div>
        <UsageBlock usage={usage} uiLanguage={uiLanguage} />
        <button type="button" className="settings-sign-out" onClick={onSignOut}>{say('account.signOut')}</button>
      </>
    );
  }
  return (
    <>
      <h4>
        {say('settings.nickname')} {badge}
        {view.apiKeyMode ? <span className="badge success">{say('account.apiKeyMode')}</span> : null}
      </h4>
      {nicknameField}
      {view.companyInfo ? (
        <>
          <h4>{say('account.companyInfo')}</h4>
          <div className="settings-box account-company-box">{view.companyInfo}</div>
        </>
      ) : null}
      <UsageBlock usage={usage} uiLanguage={uiLanguage} />
      {view.showSignIn ? (
        <button type="button" className="primary settings-sign-in" onClick={onSignIn}>{say('account.signIn')}</button>
      ) : null}
    </>
  );
}
