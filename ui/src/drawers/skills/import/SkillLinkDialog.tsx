// "Install skill via link": the Open Platform library page (looked up again on
// each opening) and one input taking a share link, share code, install link or
// Open Platform skill page link; a parse error stays under the input.
import { useEffect, useId, useRef, useState } from 'react';
import { useModalDialog } from '../../../frame/dismiss';
import { useDiscardChanges } from '../../../frame/DiscardChangesPrompt';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/skillImport';
import type { UiLanguage } from '../../../i18n/types';
import { parseSkillImportInput, skillImportInputText, skillLibraryPage, type SkillImportInput } from './linkInput';

export interface SkillLinkDialogProps {
  uiLanguage: UiLanguage;
  /** The region's Open Platform page domain (`open_domain`). */
  lookUpOpenDomain: () => Promise<string | null | undefined>;
  openExternal: (url: string) => Promise<void>;
  onOpenFailed: (message: string) => void;
  onSubmit: (input: SkillImportInput) => void;
  onClose: () => void;
}

export function SkillLinkDialog({ uiLanguage: lang, lookUpOpenDomain, openExternal, onOpenFailed, onSubmit, onClose }: SkillLinkDialogProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const [value, setValue] = useState('');
  const [error, setError] = useState('');
  const [domain, setDomain] = useState<string | null>(null);
  const discard = useDiscardChanges(value.trim() !== '', lang, onClose);
  useModalDialog(box, true, onClose, discard.options);
  useEffect(() => {
    let live = true;
    lookUpOpenDomain().then(
      (found) => live && setDomain(found?.trim() || null),
      (failure: unknown) => console.error('Failed to resolve Open Platform domain for skill import:', failure),
    );
    return () => {
      live = false;
    };
  }, [lookUpOpenDomain]);
  const page = skillLibraryPage(domain);
  const linkable = /^https?:\/\//iu.test(page);

  const submit = () => {
    try {
      onSubmit(parseSkillImportInput(value));
    } catch (failure) {
      const text = skillImportInputText(failure, lang, page);
      if (text === null) throw failure;
      setError(text);
    }
  };
  const openLibrary = () =>
    openExternal(page).catch((failure: unknown) => {
      console.error('Failed to open Open Platform skill library:', failure);
      onOpenFailed(t('skillImport.error.openLibrary', lang));
    });

  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog skill-link-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        {discard.prompt}
        <div className="confirm-dialog-header">
          <h2 id={titleId}>{t('skillImport.link.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', lang)} onClick={onClose}>×</button>
        </div>
        <p className="confirm-dialog-message">
          {t('skillImport.link.before', lang)}{' '}
          {linkable ? (
            <a href={page} onClick={(event) => {
              event.preventDefault();
              void openLibrary();
            }}>{page}</a>
          ) : <span>{page}</span>}
          {t('skillImport.link.after', lang)}
        </p>
        <input className="skill-dialog-input" value={value} placeholder={t('skillImport.link.placeholder', lang)} aria-invalid={error ? true : undefined}
          aria-label={t('skillImport.link.title', lang)}
          onChange={(event) => {
            setValue(event.currentTarget.value);
            setError('');
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              submit();
            }
          }} />
        {error ? <div role="alert" className="confirm-dialog-error">{error}</div> : null}
        <div className="confirm-dialog-actions">
          <button type="button" onClick={onClose}>{t('skillImport.cancel', lang)}</button>
          <button type="button" className="confirm-brand" disabled={!value.trim()} onClick={submit}>{t('skillImport.link.continue', lang)}</button>
        </div>
      </div>
    </div>
  );
}
