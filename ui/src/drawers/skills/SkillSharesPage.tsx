// The Skills drawer's "My shares" page: the user's skill shares with their
// actions, on the page's share client; the drawer shows the notices.
import { useMemo } from 'react';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import { ShareRecordsPanel, type ShareRecordsPanelProps, type ShareRecordsTexts } from '../../sharing/records/ShareRecordsPanel';
import type { SharingState } from '../../sharing/shareServices';

type RecordsClient = ShareRecordsPanelProps['client'];

/** The page's client, or null while the page's sharing lacks the record operations. */
export function skillSharesClient(sharing: SharingState | null): RecordsClient | null {
  const client = sharing?.services.client;
  if (!client?.listSharedResources || !client.updateSharedResource || !client.cancelSharedResource || !client.deleteSharedResource) return null;
  return client as RecordsClient;
}

const TEXT_KEYS: Record<keyof ShareRecordsTexts, string> = {
  loading: 'skillShares.loading', loadFailed: 'skillShares.loadFailed', emptyTitle: 'skillShares.emptyTitle',
  emptyDescription: 'skillShares.emptyDescription', emptyAction: 'skillShares.emptyAction', copied: 'skillShares.copied',
  copyFailed: 'skillShares.copyFailed', noLinkToCopy: 'skillShares.noLinkToCopy', noLinkToShow: 'skillShares.noLinkToShow',
  openFailed: 'skillShares.openFailed', updated: 'skillShares.updated', updateFailed: 'skillShares.updateFailed',
  unpublished: 'skillShares.unpublished', unpublishFailed: 'skillShares.unpublishFailed', deleted: 'skillShares.deleted',
  deleteFailed: 'skillShares.deleteFailed',
};

export interface SkillSharesPageProps {
  sharing: SharingState;
  client: RecordsClient;
  visible: boolean;
  uiLanguage: UiLanguage;
  notify: ShareRecordsPanelProps['notify'];
  onChanged: () => void;
  onShareASkill: () => void;
}

export function SkillSharesPage({ sharing, client, visible, uiLanguage: lang, notify, onChanged, onShareASkill }: SkillSharesPageProps) {
  const texts = useMemo(
    () => Object.fromEntries(Object.entries(TEXT_KEYS).map(([field, key]) => [field, t(key, lang)])) as unknown as ShareRecordsTexts,
    [lang],
  );
  const { services } = sharing;
  return (
    <ShareRecordsPanel client={client} shareType="skill" visible={visible} uiLanguage={lang} sourceSurface="skills_drawer" texts={texts}
      track={services.track} copy={services.copy} openLink={services.openLink} notify={notify} onChanged={onChanged} onEmptyAction={onShareASkill} />
  );
}
