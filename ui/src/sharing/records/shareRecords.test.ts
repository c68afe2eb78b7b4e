import { describe, expect, it } from 'vitest';
import type { SharedResourceItem } from '../shareRecords';
import {
  shareRecordDestructiveAction, shareRecordDetailsText, shareRecordExpiryDate, shareRecordMenuEntries, shareRecordTime, shareRecordTitle, shareSizeText,
} from './shareRecordView';
import { canSaveSettings, initialSettingsForm, settingsPatch, withPasscodeMode, type ShareSettingsForm } from './shareSettings';

const record = (over: Partial<SharedResourceItem> = {}): SharedResourceItem => ({
  share_code: 'c1', share_type: 'html', share_title: '', description: '', sharer_name: '', sharer_id: '', enterprise_id: '', source_from: '',
  platform: '', expires_at: null, passcode: '', original_filename: '', content_type: 'text/html', file_size: 0, passcode_required: false,
  status: 'active', created_at: '', updated_at: '', ...over,
});

describe('share record values', () => {
  it.each([
    [{ share_title: 'Deck' , original_filename: 'd.html' }, 'Deck'],
    [{ original_filename: 'deck.html' }, 'deck.html'],
    [{}, 'c1'],
  ])('titles %j as %j', (over, title) => expect(shareRecordTitle(record(over))).toBe(title));

  it.each([
    ['active', 'cancel', [['edit_settings', true], ['copy_details', true], ['view_qr', true], ['unpublish', true]]],
    ['outdated', 'cancel', [['edit_settings', true], ['copy_details', true], ['view_qr', true], ['unpublish', false]]],
    ['canceled', 'delete', [['edit_settings', false], ['copy_details', true], ['view_qr', true], ['delete', true]]],
    ['deleted', null, [['edit_settings', false], ['copy_details', true], ['view_qr', true]]],
  ] as const)('a %s record: %s, with its menu', (status, action, entries) => {
    const item = record({ status });
    expect(shareRecordDestructiveAction(item)).toBe(action);
    expect(shareRecordMenuEntries(item, false).map((entry) => [entry.id, entry.enabled])).toEqual(entries);
  });

  it('disables the changing entries while an action runs', () => {
    expect(shareRecordMenuEntries(record(), true).filter((entry) => !entry.enabled).map((entry) => entry.id)).toEqual(['edit_settings', 'unpublish']);
    expect(shareRecordMenuEntries(record({ status: 'canceled' }), true).find((entry) => entry.id === 'delete')?.enabled).toBe(false);
  });

  it.each([
    ['', '--', '--'],
    ['later', 'later', 'later'],
    [' 2026-3-4 ', '2026/03/04', '03/04/2026'],
    ['2026-03-04T08:00:00', '2026/03/04', '03/04/2026'],
  ])('dates %j as share time %j and English expiry %j', (text, time, expiry) => {
    expect(shareRecordTime(record({ created_at: text }))).toBe(time);
    expect(shareRecordExpiryDate(text, 'en')).toBe(expiry);
  });

  it.each([[0, '0 B'], [-3, '0 B'], [1023, '1023 B'], [1536, '1.5 KB'], [10 * 1024, '10 KB'], [5.25 * 1024 * 1024, '5.3 MB']])('size %d is %j', (bytes, text) =>
    expect(shareSizeText(bytes)).toBe(text));

  it('builds details only for a record with a link', () => {
    expect(shareRecordDetailsText(record({ share_link: undefined }), 'en')).toBeNull();
    expect(shareRecordDetailsText(record({ share_type: 'skill', share_title: 'pdf', share_link: ' https://s/1 ', passcode: 'Abc123', sharer_name: 'Ann' }), 'en'))
      .toBe('Share details: Ann shared a skill "pdf" with you.\nShare link: https://s/1\nPasscode: Abc123\nValidity: Valid indefinitely');
  });
});

describe('share settings changes', () => {
  const withCode = record({ share_title: 'Deck', passcode: 'Abc123', passcode_required: true });
  const without = record({ share_title: 'Deck' });
  const edit = (item: SharedResourceItem, change: (form: ShareSettingsForm) => ShareSettingsForm) => change(initialSettingsForm(item));
  const cases: Array<[string, SharedResourceItem, (form: ShareSettingsForm) => ShareSettingsForm, Record<string, unknown> | null]> = [
    ['unchanged with a passcode', withCode, (f) => f, null],
    ['"No passcode"', withCode, (f) => withPasscodeMode(f, 'none', withCode), { passcode: '' }],
    ['"No passcode" and back restores it', withCode, (f) => withPasscodeMode(withPasscodeMode(f, 'none', withCode), 'required', withCode), null],
    ['"Passcode required" without one yet', without, (f) => withPasscodeMode(f, 'required', without), null],
    ['"Passcode required" with five characters', without, (f) => ({ ...withPasscodeMode(f, 'required', without), passcode: 'abc12' }), null],
    ['"Passcode required" with six', without, (f) => ({ ...withPasscodeMode(f, 'required', without), passcode: 'abc123' }), { passcode: 'abc123' }],
    ['"Never expires"', withCode, (f) => ({ ...f, expiry: 'never' }), { expires_days: null }],
    ['"14 days"', withCode, (f) => ({ ...f, expiry: '14d' }), { expires_days: 14 }],
    ['a new title, trimmed', withCode, (f) => ({ ...f, title: ' Slides ' }), { share_title: 'Slides' }],
    ['the same title with blanks', withCode, (f) => ({ ...f, title: ' Deck ' }), null],
    ['an empty title', withCode, (f) => ({ ...f, title: ' ', expiry: '7d' }), null],
  ];
  it.each(cases)('%s', (_name, item, change, patch) => {
    const form = edit(item, change);
    expect(canSaveSettings(form, item, false)).toBe(patch !== null);
    if (patch) expect(settingsPatch(form, item)).toEqual(patch);
  });

  it('cannot save while saving', () => {
    expect(canSaveSettings({ ...initialSettingsForm(withCode), expiry: '7d' }, withCode, true)).toBe(false);
  });
});
