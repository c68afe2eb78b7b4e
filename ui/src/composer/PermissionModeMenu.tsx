import { useRef, useState } from 'react';
import { PERMISSION_MODES, type ChatPermissionMode } from '../chat/runtime/types';
import { useMenu } from '../frame/dismiss';
import { ShieldIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

export interface PermissionModeMenuProps {
  lang: UiLanguage;
  mode: ChatPermissionMode;
  onChange: (mode: ChatPermissionMode) => void;
}

// The permission mode of the conversation: a menu of the three modes, and a chip while no prompts are shown.
export function PermissionModeMenu({ lang, mode, onChange }: PermissionModeMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement | null>(null);

  useMenu(root, open, () => setOpen(false));

  const label = t(`composer.permission.${mode}`, lang);
  return (
    <span className="permission-mode" ref={root}>
      <button type="button" className="permission-button" title={label} aria-label={label} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <ShieldIcon />
      </button>
      {mode === 'full_access' && (
        <span className="chip no-prompts-chip" title={t('composer.permission.full_access.description', lang)}>
          {t('composer.noPrompts', lang)}
        </span>
      )}
      {open && (
        <div className="permission-menu" role="menu">
          {PERMISSION_MODES.map((m) => (
            <button
              key={m}
              type="button"
              role="menuitemradio"
              aria-checked={m === mode}
              onClick={() => {
                onChange(m);
                setOpen(false);
              }}
            >
              <span className="permission-label">{t(`composer.permission.${m}`, lang)}</span>
              <span className="permission-description">{t(`composer.permission.${m}.description`, lang)}</span>
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
