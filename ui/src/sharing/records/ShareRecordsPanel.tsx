// A drawer's page of the user's shares of one type: pages of 20 loaded from
// the first each time it shows (only the newest reply applies), further pages
// appended, and the record actions with their notices and events.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { wordedCoreLine } from '../../errors/coreLines';
import '../../i18n/entries/coreLines';
import type { UiLanguage } from '../../i18n/types';
import { eventProperties, type EventProperties } from '../../telemetry/telemetry';
import { ShareQrCodeDialog } from '../ShareQrCodeDialog';
import type { ShareClient } from '../shareClient';
import type { FileShareEnvelope, ShareType, SharedResourceItem } from '../shareRecords';
import type { ShareSourceSurface } from '../shareTarget';
import { ShareDeleteDialog, ShareUnpublishDialog } from './ShareRecordDialogs';
import { ShareEditSettingsDialog } from './ShareEditSettingsDialog';
import { SharedResourceItemMenu } from './SharedResourceItemMenu';
import { SharedResourceList } from './SharedResourceList';
import { shareRecordDetailsText, shareRecordTitle } from './shareRecordView';
import type { ShareSettingsPatch } from './shareSettings';

export const SHARE_RECORDS_PAGE_SIZE = 20;

/** The host's texts: its list states and its notices. */
export interface ShareRecordsTexts {
  loading: string;
  loadFailed: string;
  emptyTitle: string;
  emptyDescription: string;
  emptyAction?: string;
  copied: string;
  copyFailed: string;
  noLinkToCopy: string;
  noLinkToShow: string;
  openFailed: string;
  updated: string;
  updateFailed: string;
  unpublished: string;
  unpublishFailed: string;
  deleted: string;
  deleteFailed: string;
}

export interface ShareRecordsPanelProps {
  client: Pick<ShareClient, 'listSharedResources' | 'updateSharedResource' | 'cancelSharedResource' | 'deleteSharedResource'>;
  shareType: ShareType;
  visible: boolean;
  uiLanguage: UiLanguage;
  sourceSurface: ShareSourceSurface;
  texts: ShareRecordsTexts;
  track: (event: string, properties: EventProperties) => void;
  copy: (text: string) => Promise<void>;
  openLink: (url: string) => Promise<void>;
  notify: (notice: { severity: 'success' | 'error' | 'info'; message: string }) => void;
  onChanged: () => void;
  onEmptyAction?: () => void;
}

interface Pages {
  items: SharedResourceItem[];
  total: number;
  page: number;
}

const failureOf = (reply: FileShareEnvelope<unknown>, fallback: string) => reply.error_msg || fallback;
// A failure's words (the core's or a service's fallback lines in the page's language), else the fallback.
const messageOf = (failure: unknown, fallback: string, lang: UiLanguage) =>
  (failure instanceof Error && wordedCoreLine(failure.message, lang)) || fallback;

export function ShareRecordsPanel(props: ShareRecordsPanelProps) {
  const { client, shareType, visible, uiLanguage: lang, texts, notify, track } = props;
  const [pages, setPages] = useState<Pages>({ items: [], total: 0, page: 1 });
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [appendError, setAppendError] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ anchor: HTMLElement; item: SharedResourceItem } | null>(null);
  const [qr, setQr] = useState<SharedResourceItem | null>(null);
  const [settings, setSettings] = useState<{ item: SharedResourceItem; error: string | null } | null>(null);
  const [unpublishing, setUnpublishing] = useState<{ item: SharedResourceItem; error: string | null } | null>(null);
  const [deleting, setDeleting] = useState<SharedResourceItem | null>(null);
  const [mutatingCode, setMutatingCode] = useState<string | null>(null);
  const calls = useRef(0);
  const changed = useRef(props.onChanged);
  changed.current = props.onChanged;

  const load = useCallback(async (page: number) => {
    const mine = ++calls.current;
    setLoading(true);
    const failed = (message: string) => (page === 1 ? setError(message) : setAppendError(message));
    try {
      const reply = await client.listSharedResources({ share_type: shareType, status: '', page, size: SHARE_RECORDS_PAGE_SIZE });
      if (mine !== calls.current) return;
      if (!reply.status || !reply.data) {
        failed(failureOf(reply, texts.loadFailed));
        return;
      }
      const data = reply.data;
      setError(null);
      setAppendError(null);
      setPages((current) => ({
        items: page === 1 ? data.items : [...current.items, ...data.items.filter((item) => !current.items.some((kept) => kept.share_code === item.share_code))],
        total: data.total,
        page,
      }));
    } catch (failure) {
      if (mine !== calls.current) return;
      console.error('Failed to load share records:', failure);
      failed(messageOf(failure, texts.loadFailed, lang));
    } finally {
      if (mine === calls.current) setLoading(false);
    }
  }, [client, shareType, texts.loadFailed, lang]);

  useEffect(() => {
    if (visible) void load(1);
    else {
      calls.current += 1;
      setMenu(null);
      setQr(null);
      setSettings(null);
      setUnpublishing(null);
      setDeleting(null);
    }
  }, [visible, load]);

  const report = (event: string, item: SharedResourceItem, status: 'completed' | 'failed', extra: EventProperties = {}) => {
    const skill = item.share_type === 'skill';
    track(event, eventProperties({
      share_type: item.share_type,
      status,
      source_surface: props.sourceSurface,
      skill_name: skill ? item.share_title || item.original_filename.replace(/\.(skill|zip)$/iu, '') : undefined,
      passcode_required: item.passcode_required,
      ...extra,
    }, 'expires_days' in extra ? ['expires_days'] : []));
  };

  const afterChange = () => {
    changed.current();
    void load(1);
  };

  async function copyDetails(item: SharedResourceItem) {
    const text = shareRecordDetailsText(item, lang);
    if (!text) {
      notify({ severity: 'info', message: texts.noLinkToCopy });
      return;
    }
    try {
      await props.copy(text);
      report('share.copied', item, 'completed');
      notify({ severity: 'success', message: texts.copied });
    } catch (failure) {
      console.error('Failed to copy shared resource text:', failure);
      report('share.copied', item, 'failed');
      notify({ severity: 'error', message: texts.copyFailed });
    }
  }

  function viewQr(item: SharedResourceItem) {
    if (!item.share_link?.trim()) {
      notify({ severity: 'info', message: texts.noLinkToShow });
      return;
    }
    report('share.qr_viewed', item, 'completed');
    setQr(item);
  }

  async function openLink(link: string, item: SharedResourceItem) {
    try {
      await props.openLink(link);
      report('share.opened', item, 'completed');
    } catch (failure) {
      console.error('Failed to open shared resource link:', failure);
      report('share.opened', item, 'failed', { failure_stage: 'open_link' });
      notify({ severity: 'error', message: texts.openFailed });
    }
  }

  async function saveSettings(item: SharedResourceItem, patch: ShareSettingsPatch) {
    setMutatingCode(item.share_code);
    const extra = 'expires_days' in patch ? { expires_days: patch.expires_days ?? null } : {};
    try {
      const reply = await client.updateSharedResource({ share_code: item.share_code, ...patch });
      if (!reply.status) {
        report('share.updated', item, 'failed', extra);
        setSettings({ item, error: failureOf(reply, texts.updateFailed) });
        return;
      }
      report('share.updated', { ...item, passcode_required: reply.data?.passcode_required ?? item.passcode_required }, 'completed', extra);
      setSettings(null);
      notify({ severity: 'success', message: texts.updated });
      afterChange();
    } catch (failure) {
      report('share.updated', item, 'failed', extra);
      setSettings({ item, error: messageOf(failure, texts.updateFailed, lang) });
    } finally {
      setMutatingCode(null);
    }
  }

  async function unpublish(item: SharedResourceItem) {
    setMutatingCode(item.share_code);
    try {
      const reply = await client.cancelSharedResource(item.share_code);
      if (!reply.status) {
        report('share.canceled', item, 'failed');
        setUnpublishing({ item, error: failureOf(reply, texts.unpublishFailed) });
        return;
      }
      report('share.canceled', item, 'completed');
      setUnpublishing(null);
      notify({ severity: 'success', message: texts.unpublished });
      afterChange();
    } catch (failure) {
      report('share.canceled', item, 'failed');
      setUnpublishing({ item, error: messageOf(failure, texts.unpublishFailed, lang) });
    } finally {
      setMutatingCode(null);
    }
  }

  async function remove(item: SharedResourceItem) {
    setMutatingCode(item.share_code);
    try {
      const reply = await client.deleteSharedResource(item.share_code);
      if (!reply.status) {
        report('share.deleted', item, 'failed');
        notify({ severity: 'error', message: failureOf(reply, texts.deleteFailed) });
        return;
      }
      report('share.deleted', item, 'completed');
      setDeleting(null);
      notify({ severity: 'success', message: texts.deleted });
      afterChange();
    } catch (failure) {
      report('share.deleted', item, 'failed');
      notify({ severity: 'error', message: messageOf(failure, texts.deleteFailed, lang) });
    } finally {
      setMutatingCode(null);
    }
  }

  return (
    <>
      <SharedResourceList loading={loading} error={error} appendError={appendError} items={pages.items} total={pages.total} page={pages.page}
        uiLanguage={lang} loadingText={texts.loading} emptyStateTitle={texts.emptyTitle} emptyStateDescription={texts.emptyDescription}
        emptyStateActionLabel={texts.emptyAction} onEmptyStateAction={props.onEmptyAction}
        onOpenLink={(link, item) => void openLink(link, item)}
        onOpenMenu={(event: MouseEvent<HTMLElement>, item) => setMenu({ anchor: event.currentTarget, item })}
        onLoadMore={(page) => void load(page)} />
      <SharedResourceItemMenu anchorEl={menu?.anchor ?? null} item={menu?.item ?? null} mutatingCode={mutatingCode} uiLanguage={lang}
        onClose={() => setMenu(null)} onCopyDetails={(item) => void copyDetails(item)} onViewQrCode={viewQr}
        onEditSettings={(item) => setSettings({ item, error: null })} onRequestCancel={(item) => setUnpublishing({ item, error: null })}
        onRequestDelete={setDeleting} />
      <ShareQrCodeDialog open={qr !== null} title={qr ? shareRecordTitle(qr) : ''} link={qr?.share_link ?? ''} uiLanguage={lang} onClose={() => setQr(null)} />
      <ShareEditSettingsDialog open={settings !== null} target={settings?.item ?? null} error={settings?.error} loading={mutatingCode !== null && settings !== null}
        uiLanguage={lang} onClose={() => setSettings(null)} onEditSettings={(item, patch) => void saveSettings(item, patch)} />
      <ShareUnpublishDialog target={unpublishing?.item ?? null} error={unpublishing?.error} mutatingCode={unpublishing ? mutatingCode : null} uiLanguage={lang}
        onClose={() => setUnpublishing(null)} onConfirm={(item) => void unpublish(item)} />
      <ShareDeleteDialog target={deleting} mutatingCode={deleting ? mutatingCode : null} uiLanguage={lang}
        onClose={() => setDeleting(null)} onConfirm={(item) => void remove(item)} />
    </>
  );
}
