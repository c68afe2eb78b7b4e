// The alias dialog: the alias rule checked as the user types, a core
// refusal shown by its class until the next edit, not dismissible while saving.
import { useId, useRef, useState } from 'react';
import { failureText } from '../../errors/failureText';
import { useModalDialog } from '../../frame/dismiss';
import { useDiscardChanges } from '../../frame/DiscardChangesPrompt';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/skills';
import type { UiLanguage } from '../../i18n/types';
import type { SidebarSkillItem } from './skillCards';
import { aliasProblem, classifyAliasFailure } from './skillChecks';

export interface SkillAliasDialogProps {
  uiLanguage: UiLanguage;
  name: string;
  alias: string;
  save: (alias: string) => Promise<SidebarSkillItem>;
  onSaved: (item: SidebarSkillItem, alias: string) => void;
  onClose: () => void;
}

export function SkillAliasDialog({ uiLanguage: lang, name, alias: initial, save, onSaved, onClose }: SkillAliasDialogProps) {
  const [alias, setAlias] = useState(initial);
  const [saving, setSaving] = useState(false);
  const [coreError, setCoreError] = useState('');
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const fieldId = useId();
  const discard = useDiscardChanges(alias !== initial && !saving, lang, onClose);
  useModalDialog(box, true, () => !saving && onClose(), discard.options);
  const problem = aliasProblem(alias);
  const shownError = problem ? t(`skills.alias.error.${problem}`, lang) : coreError;

  const submit = async () => {
    if (saving || problem) return;
    setSaving(true);
    try {
      const cleaned = alias.trim();
      onSaved(await save(cleaned), cleaned);
    } catch (failure) {
      console.error('Failed to modify skill alias:', failure);
      setCoreError(t(`skills.alias.error.${classifyAliasFailure(failureText(failure))}`, lang));
      setSaving(false);
    }
  };

  return (
    <div className="confirm-dialog-layer">
      <div ref={box} className="confirm-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        {discard.prompt}
        <div className="confirm-dialog-header">
          <h2 id={titleId}>{t('skills.alias.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', lang)} disabled={saving} onClick={onClose}>×</button>
        </div>
        <p className="confirm-dialog-message">{t('skills.alias.message', lang, { name })}</p>
        <label htmlFor={fieldId} className="skill-dialog-label">{t('skills.alias.field', lang)}</label>
        <input id={fieldId} className="skill-dialog-input" value={alias} placeholder={t('skills.alias.placeholder', lang)}
          aria-invalid={shownError ? true : undefined} disabled={saving} autoFocus
          onChange={(event) => {
            setAlias(event.currentTarget.value);
            setCoreError('');
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void submit();
            }
          }} />
        {shownError ? <div role="alert" className="confirm-dialog-error">{shownError}</div> : null}
        <div className="confirm-dialog-actions">
          <button type="button" disabled={saving} onClick={onClose}>{t('confirm.cancel', lang)}</button>
          <button type="button" className="confirm-brand" disabled={saving || problem !== null} onClick={() => void submit()}>
            {saving ? <span className="drawer-spinner" aria-hidden /> : null}
            {t('skills.alias.save', lang)}
          </button>
        </div>
      </div>
    </div>
  );
}
