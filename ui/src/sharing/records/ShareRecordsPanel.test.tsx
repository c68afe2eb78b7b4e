// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { until } from '../../frame/fakeCore';
import type { SharedResourceItem } from '../shareRecords';
import type { SharedResourceListQuery, SharedResourceUpdateRequest } from '../shareRequest';
import { ShareRecordsPanel, type ShareRecordsPanelProps, type ShareRecordsTexts } from './ShareRecordsPanel';

const texts: ShareRecordsTexts = {
  loading: 'Loading shared skills...', loadFailed: 'Failed to load skill shares', emptyTitle: 'No shared skills yet', emptyDescription: 'None.',
  copied: 'Share details copied.', copyFailed: 'Copy failed', noLinkToCopy: 'This share does not have a copyable access link yet.', noLinkToShow: 'No link',
  openFailed: 'Open failed', updated: 'Share settings updated.', updateFailed: 'Failed to update settings', unpublished: 'Share unpublished.',
  unpublishFailed: 'Failed to unpublish share', deleted: 'Share record deleted.', deleteFailed: 'Delete failed',
};

const record = (i: number): SharedResourceItem => ({
  share_code: `k${i}`, share_type: 'skill', share_title: `skill-${i}`, description: '', sharer_name: 'Ann', sharer_id: '', enterprise_id: '', source_from: '',
  platform: '', ...(i === 0 ? {} : { share_link: `https://s/k${i}` }), expires_at: null, passcode: '', original_filename: `skill-${i}.skill`,
  content_type: 'application/zip', file_size: 10, passcode_required: false, status: 'active', created_at: '2026-01-01', updated_at: '',
});

/** The service's state and answers, in memory. */
function service() {
  const stored = Array.from({ length: 45 }, (_, i) => record(i));
  const queries: SharedResourceListQuery[] = [];
  const updates: SharedResourceUpdateRequest[] = [];
  let failPage: number | null = null;
  const ok = <T,>(data: T) => ({ status: true, error_code: 0, error_msg: null, error_params: {}, data });
  const client: ShareRecordsPanelProps['client'] = {
    listSharedResources: async (query = {}) => {
      queries.push(query);
      if (query.page === failPage) throw new Error('Failed to list shared resources: 500');
      const page = query.page ?? 1;
      return ok({ page, size: 20, total: stored.length, items: stored.slice((page - 1) * 20, page * 20) });
    },
    updateSharedResource: async (request) => (updates.push(request), ok({ share_code: request.share_code, expires_at: null, updated_at: '' })),
    cancelSharedResource: async (code) => {
      stored.find((item) => item.share_code === code)!.status = 'canceled';
      return ok({ share_code: code, canceled: true });
    },
    deleteSharedResource: async (code) => {
      stored.splice(stored.findIndex((item) => item.share_code === code), 1);
      return ok({ share_code: code, deleted: true });
    },
  };
  return { client, queries, updates, failNext: (page: number) => (failPage = page) };
}

let cleanup: (() => void) | null = null;
afterEach(() => cleanup?.());

describe('a page of share records', () => {
  it('pages, retries a failed page, changes, unpublishes and deletes with notices and events', async () => {
    const s = service();
    const events: Array<[string, Record<string, unknown>]> = [];
    const notices: string[] = [];
    const copied: string[] = [];
    const onChanged = vi.fn();
    const view = render(<ShareRecordsPanel client={s.client} shareType="skill" visible uiLanguage="en" sourceSurface="skills_drawer" texts={texts}
      track={(event, properties) => void events.push([event, properties])} copy={async (text) => void copied.push(text)} openLink={async () => {}}
      notify={(notice) => void notices.push(notice.message)} onChanged={onChanged} />);
    cleanup = view.unmount;
    const body = view.container.ownerDocument.body;
    const rows = () => body.querySelectorAll('[data-share-code]');
    const row = (code: string) => body.querySelector<HTMLElement>(`[data-share-code="${code}"]`);
    const menuEntry = async (code: string, entry: string) => {
      click(row(code)!.querySelector('[aria-label="More actions"]'));
      click(buttonByText(body, entry));
    };
    await until(() => rows().length === 20, 'the first page');
    expect(s.queries[0]).toEqual({ share_type: 'skill', status: '', page: 1, size: 20 });
    click(buttonByText(body, 'Load more'));
    await until(() => rows().length === 40, 'the second page');
    s.failNext(3);
    click(buttonByText(body, 'Load more'));
    await until(() => body.textContent?.includes('Retry') ?? false, 'the retry');
    expect(rows()).toHaveLength(40);
    expect(body.textContent).toContain('Failed to list shared resources: 500');

    await menuEntry('k0', 'Copy share details');
    expect(notices.at(-1)).toBe('This share does not have a copyable access link yet.');
    expect(buttonByText(row('k0')!, 'Link unavailable').disabled).toBe(true);
    await menuEntry('k1', 'Copy share details');
    await until(() => notices.at(-1) === 'Share details copied.', 'the copy');
    expect(copied[0]).toContain('Share link: https://s/k1');

    await menuEntry('k1', 'Edit settings');
    click([...body.querySelectorAll('label')].find((l) => l.textContent === 'Never expires')!.querySelector('input'));
    await act(async () => click(buttonByText(body, 'Save settings')));
    await until(() => notices.at(-1) === 'Share settings updated.', 'the update');
    expect(s.updates).toEqual([{ share_code: 'k1', expires_days: null }]);
    await until(() => rows().length === 20, 'the reload from page 1');

    await menuEntry('k2', 'Unpublish');
    await act(async () => click(buttonByText(body.querySelector('.confirm-dialog')!, 'Unpublish')));
    await until(() => row('k2')?.querySelector('.share-status-chip')?.textContent === 'Canceled', 'the canceled chip');
    await menuEntry('k2', 'Delete');
    await act(async () => click(buttonByText(body.querySelector('.confirm-dialog')!, 'Delete')));
    await until(() => row('k2') === null, 'the row gone');

    expect(onChanged).toHaveBeenCalledTimes(3);
    expect(events.filter(([name]) => ['share.updated', 'share.canceled', 'share.deleted'].includes(name))).toEqual([
      ['share.updated', { share_type: 'skill', status: 'completed', source_surface: 'skills_drawer', skill_name: 'skill-1', passcode_required: false, expires_days: null }],
      ['share.canceled', expect.objectContaining({ status: 'completed', source_surface: 'skills_drawer', skill_name: 'skill-2' })],
      ['share.deleted', expect.objectContaining({ status: 'completed', source_surface: 'skills_drawer' })],
    ]);
  });
});
