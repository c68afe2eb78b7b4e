// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import type { SharedResourceItem } from '../shareRecords';
import { ShareEditSettingsDialog } from './ShareEditSettingsDialog';
import { SharedResourceItemMenu } from './SharedResourceItemMenu';
import { SharedResourceList, type SharedResourceListProps } from './SharedResourceList';

const record = (code: string, over: Partial<SharedResourceItem> = {}): SharedResourceItem => ({
  share_code: code, share_type: 'html', share_title: `Page ${code}`, description: '', sharer_name: '', sharer_id: '', enterprise_id: '', source_from: '',
  platform: '', share_link: `https://s/${code}`, expires_at: null, passcode: '', original_filename: `${code}.html`, content_type: 'text/html',
  file_size: 2048, passcode_required: false, status: 'active', created_at: '2026-01-02 10:00:00', updated_at: '', ...over,
});

let cleanup: (() => void) | null = null;
afterEach(() => cleanup?.());
const mount = (element: Parameters<typeof render>[0]) => {
  const view = render(element);
  cleanup = view.unmount;
  return view.container.ownerDocument.body;
};

function list(over: Partial<SharedResourceListProps>) {
  const onLoadMore = vi.fn();
  const onOpenLink = vi.fn();
  const body = mount(<SharedResourceList loading={false} items={[]} total={0} page={1} uiLanguage="en" onOpenLink={onOpenLink}
    onOpenMenu={() => {}} onLoadMore={onLoadMore} {...over} />);
  return { body, onLoadMore, onOpenLink };
}

describe('the share records list', () => {
  it('pages with "Load more" and keeps the records behind "Retry" after a failed page', () => {
    const items = Array.from({ length: 20 }, (_, i) => record(`c${i}`));
    const more = list({ items, total: 45, page: 1 });
    expect(more.body.querySelectorAll('[data-share-code]')).toHaveLength(20);
    click(buttonByText(more.body, 'Load more'));
    expect(more.onLoadMore).toHaveBeenCalledWith(2);
    cleanup?.();
    const failed = list({ items, total: 45, page: 2, appendError: 'Failed to load skill shares' });
    expect(failed.body.querySelectorAll('[data-share-code]')).toHaveLength(20);
    expect(() => buttonByText(failed.body, 'Load more')).toThrow();
    click(buttonByText(failed.body, 'Retry'));
    expect(failed.onLoadMore).toHaveBeenCalledWith(3);
  });

  it('shows a record without a link as unavailable, and the empty and loading states', () => {
    const row = list({ items: [record('x', { share_link: undefined, expires_at: '2026/3/4', passcode: 'Abc123', status: 'outdated' })], total: 1 });
    const link = buttonByText(row.body, 'Link unavailable');
    expect(link.disabled).toBe(true);
    expect(row.body.textContent).toContain('Password: Abc123');
    expect(row.body.textContent).toContain('Valid Until: 03/04/2026');
    expect(row.body.querySelector('.share-status-chip')?.textContent).toBe('Expired');
    expect(row.body.querySelector('.share-thumb')?.textContent).toContain('HTML · 2.0 KB');
    cleanup?.();
    const empty = list({ emptyStateTitle: 'No shared skills yet' });
    expect(empty.body.textContent).toContain('No shared skills yet');
    expect(empty.body.textContent).toContain('Share records will appear here after an access link is created.');
    cleanup?.();
    expect(list({ loading: true }).body.textContent).toContain('Loading published pages...');
  });

  it('closes the menu before calling the chosen entry with the record', () => {
    const anchor = document.createElement('button');
    document.body.appendChild(anchor);
    const calls: string[] = [];
    const onClose = vi.fn(() => calls.push('close'));
    const body = mount(<SharedResourceItemMenu anchorEl={anchor} item={record('m', { status: 'canceled' })} uiLanguage="en" onClose={onClose}
      onCopyDetails={() => {}} onViewQrCode={() => {}} onEditSettings={() => {}} onRequestCancel={() => {}}
      onRequestDelete={(item) => calls.push(`delete ${item.share_code}`)} />);
    expect([...body.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent)).toEqual(['Edit settings', 'Copy share details', 'View QR code', 'Delete']);
    click(buttonByText(body, 'Delete'));
    expect(calls).toEqual(['close', 'delete m']);
    anchor.remove();
  });
});

describe('the settings dialog', () => {
  function typeInto(element: HTMLInputElement, value: string) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    act(() => {
      setter.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  it('sends only the changed keys and keeps "Save settings" off for an unchanged record', () => {
    const onEditSettings = vi.fn();
    const target = record('s', { passcode: 'Abc123', passcode_required: true });
    const body = mount(<ShareEditSettingsDialog open target={target} uiLanguage="en" onClose={() => {}} onEditSettings={onEditSettings} />);
    const save = () => buttonByText(body, 'Save settings');
    const radio = (label: string) => [...body.querySelectorAll('label')].find((l) => l.textContent === label)!.querySelector('input')!;
    expect(save().disabled).toBe(true);
    click(radio('No passcode'));
    expect(body.querySelector('.share-passcode-field')).toBeNull();
    click(radio('Passcode required'));
    expect(body.querySelector<HTMLInputElement>('.share-passcode-field input')?.value).toBe('Abc123');
    expect(save().disabled).toBe(true);
    typeInto(body.querySelector<HTMLInputElement>('.share-passcode-field input')!, 'Xyz');
    expect(save().disabled).toBe(true);
    expect(body.textContent).toContain('Use exactly 6 letters or digits, with no spaces');
    typeInto(body.querySelector<HTMLInputElement>('.share-passcode-field input')!, 'Xyz789');
    click(radio('Never expires'));
    click(save());
    expect(onEditSettings).toHaveBeenCalledWith(target, { passcode: 'Xyz789', expires_days: null });
  });
});
