import { useId, useRef, useState } from 'react';
import { EXPORT_FORMATS, type ExportFormat } from '../chat/runtime/chatExport';
import { useMenu } from '../frame/dismiss';
import { ExportIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

export interface ExportMenuProps {
  lang: UiLanguage;
  disabled: boolean;
  /** The conversation has no answer to export: the menu says so and offers no format. */
  empty?: boolean;
  onPick: (format: ExportFormat) => void;
}

// "Export document": a menu of the four document formats, or the reason there is nothing to export.
export function ExportMenu({ lang, disabled, empty = false, onPick }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement | null>(null);
  const label = t('composer.button.export', lang);
  const isOpen = open && !disabled;
  useMenu(root, isOpen, () => setOpen(false));
  const noteId = useId();
  return (
    <span className="export-menu" ref={root}>
      <button
        type="button"
        className="export-button"
        title={label}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={isOpen}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        <ExportIcon />
      </button>
      {isOpen && (
        <div className="export-formats" role="menu" aria-describedby={empty ? noteId : undefined}>
          {empty && (
            <p id={noteId} className="export-empty-note" role="note">
              {t('composer.export.empty', lang)}
            </p>
          )}
          {EXPORT_FORMATS.map((format) => (
            <button
              key={format}
              type="button"
              role="menuitem"
              aria-disabled={empty || undefined}
              disabled={empty}
              onClick={() => {
                setOpen(false);
                onPick(format);
              }}
            >
              {t(`composer.export.${format}`, lang)}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
