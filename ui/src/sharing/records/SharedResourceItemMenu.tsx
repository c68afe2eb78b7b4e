// The menu of one share record, below its button and aligned to its right.
import { useRef } from 'react';
import { useMenu } from '../../frame/dismiss';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import type { SharedResourceItem } from '../shareRecords';
import { shareRecordMenuEntries, type ShareMenuEntry } from './shareRecordView';

export interface SharedResourceItemMenuProps {
  anchorEl: HTMLElement | null;
  item: SharedResourceItem | null;
  mutatingCode?: string | null;
  uiLanguage: UiLanguage;
  onClose: () => void;
  onCopyDetails: (item: SharedResourceItem) => void;
  onViewQrCode: (item: SharedResourceItem) => void;
  onEditSettings: (item: SharedResourceItem) => void;
  onRequestCancel: (item: SharedResourceItem) => void;
  onRequestDelete: (item: SharedResourceItem) => void;
}

export function SharedResourceItemMenu(props: SharedResourceItemMenuProps) {
  const { anchorEl, item, uiLanguage: lang, onClose } = props;
  const box = useRef<HTMLDivElement | null>(null);
  const open = Boolean(anchorEl && item);
  useMenu(box, open, onClose);
  if (!open || !anchorEl || !item) return null;
  const handlers: Record<ShareMenuEntry, (record: SharedResourceItem) => void> = {
    edit_settings: props.onEditSettings,
    copy_details: props.onCopyDetails,
    view_qr: props.onViewQrCode,
    unpublish: props.onRequestCancel,
    delete: props.onRequestDelete,
  };
  const mutating = Boolean(props.mutatingCode);
  const anchor = anchorEl.getBoundingClientRect();
  const entries = shareRecordMenuEntries(item, mutating);
  return (
    <div ref={box} className="share-record-menu output-menu" role="menu"
      style={{ top: anchor.bottom + 4, right: Math.max(8, window.innerWidth - anchor.right), left: 'auto' }}>
      {entries.map((entry) => (
        <span key={entry.id} style={{ display: 'contents' }}>
          {entry.id === 'unpublish' || entry.id === 'delete' ? <hr /> : null}
          <button type="button" role="menuitem" disabled={!entry.enabled}
            className={entry.id === 'unpublish' || entry.id === 'delete' ? 'destructive' : undefined}
            onClick={() => {
              onClose();
              handlers[entry.id](item);
            }}>
            {t(`shareRecords.menu.${entry.id}`, lang)}
          </button>
        </span>
      ))}
    </div>
  );
}
