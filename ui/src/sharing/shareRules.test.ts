import { describe, expect, it } from 'vitest';
import { isShareableHtmlPath, isShareablePackagePath, shareTitleFromPath } from './sharePaths';
import { checkShareRequest, normaliseListQuery, updatePayload, type SharedResourceGenerateRequest, type SharedResourceUpdateRequest } from './shareRequest';
import { buildShareDetailsText, formatShareExpiry, shareValidityText } from './shareTexts';
import { shareSchemas } from './shareRecords';
import { checked } from '../drawers/schemaCheck';
import { base64Parts } from './base64Parts';

const html = (extra: Partial<SharedResourceGenerateRequest> = {}): SharedResourceGenerateRequest => ({ session_id: 's1', file_path: 'report.html', ...extra });

describe('share request check', () => {
  const refused: Array<[string, SharedResourceGenerateRequest, string]> = [
    ['no session id for HTML', html({ session_id: '  ' }), 'Invalid shared resource generate request.session_id: must not be empty'],
    ['blank path', html({ file_path: ' ' }), 'Invalid shared resource generate request.file_path: must not be empty'],
    ['not HTML', html({ file_path: 'notes.txt' }), 'Invalid shared resource generate request.file_path: only HTML files can be shared'],
    ['skill share of a non-package', { share_type: 'skill', file_path: '/x/a.tar' }, 'Invalid shared resource generate request.file_path: only .skill or .zip packages can be shared'],
    ['a five-character passcode', html({ passcode: 'ab12c' }), 'Invalid shared resource generate request.passcode: must be exactly 6 letters or digits (A-Z, a-z, 0-9) with no spaces'],
    ['a passcode with a space', html({ passcode: 'ab 12c' }), 'must be exactly 6 letters or digits'],
  ];
  it.each(refused)('refuses %s', (_name, request, text) => {
    expect(() => checkShareRequest(request)).toThrow(text);
  });

  const accepted: Array<[string, SharedResourceGenerateRequest, Record<string, unknown>]> = [
    ['a query and fragment after .html', html({ file_path: ' report.html?x=1#y ' }), { file_path: 'report.html?x=1#y', share_type: 'html' }],
    ['an unknown share type as HTML', html({ share_type: 'pdf' }), { share_type: 'html' }],
    ['a skill share without session', { share_type: 'skill', file_path: '/e/a.SKILL', session_id: ' ' }, { share_type: 'skill', session_id: undefined }],
    ['the passcode dropped while none is generated', html({ passcode: 'bad', generate_passcode: false }), { passcode: undefined, generate_passcode: false }],
    ['an empty passcode means none', html({ passcode: '' }), { passcode: undefined, generate_passcode: true }],
    ['blank base folders dropped', html({ base_dir: ' ', base_dirs: [' /a ', '', '  '] }), { base_dir: undefined, base_dirs: ['/a'] }],
    ['nothing left of the base folders', html({ base_dirs: [' '] }), { base_dirs: undefined }],
    ['texts trimmed, no expiry', html({ share_title: ' T ', description: ' d ' }), { share_title: 'T', description: 'd', expires_days: null }],
  ];
  it.each(accepted)('accepts %s', (_name, request, expected) => {
    const checkedRequest = checkShareRequest(request) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect(checkedRequest[key], key).toEqual(value);
  });
});

describe('list query and update payload', () => {
  const queries: Array<[string, Parameters<typeof normaliseListQuery>[0], ReturnType<typeof normaliseListQuery>]> = [
    ['page 0 and size 500', { page: 0, size: 500 }, { share_type: 'html', keyword: '', status: '', page: 1, size: 100 }],
    ['fractions cut, status outdated dropped', { page: 2.7, size: 0.5, status: 'outdated', keyword: '  ' }, { share_type: 'html', keyword: '', status: '', page: 2, size: 1 }],
    ['skill, canceled, keyword', { share_type: 'skill', status: 'canceled', keyword: ' a ' }, { share_type: 'skill', keyword: 'a', status: 'canceled', page: 1, size: 20 }],
  ];
  it.each(queries)('%s', (_name, query, expected) => expect(normaliseListQuery(query)).toEqual(expected));

  const updates: Array<[string, SharedResourceUpdateRequest, Record<string, unknown> | string]> = [
    ['only the given keys', { share_code: 'c', share_title: ' New ' }, { title: 'New' }],
    ['an empty passcode kept', { share_code: 'c', passcode: '' }, { passcode: '' }],
    ['no expiry sent as null', { share_code: 'c', expires_days: null }, { expires_days: null }],
    ['a generated passcode drops the given one', { share_code: 'c', generate_passcode: true, passcode: 'abc123' }, { generate_passcode: true }],
    ['a valid passcode', { share_code: 'c', generate_passcode: false, passcode: ' abc123 ' }, { generate_passcode: false, passcode: 'abc123' }],
    ['an invalid passcode', { share_code: 'c', passcode: 'abc' }, 'Invalid shared resource update request.passcode: must be exactly 6'],
  ];
  it.each(updates)('%s', (_name, request, expected) => {
    if (typeof expected === 'string') expect(() => updatePayload(request)).toThrow(expected);
    else expect(updatePayload(request)).toEqual(expected);
  });
});

describe('paths and titles', () => {
  it.each([
    ['a/b/index.HTML', 'index'],
    ['', 'index'],
    ['.html', '.html'],
    ['C:\\out\\page.htm\\', 'page'],
    ['  plain  ', 'plain'],
    ['skill-x', 'skill-x'],
  ])('shareTitleFromPath(%j) is %j', (path, title) => expect(shareTitleFromPath(path)).toBe(title));

  it('tells shareable files by extension before any query', () => {
    expect(['a.html', 'A.HTM', 'r.html?x=1#y', 'r.html#top'].every(isShareableHtmlPath)).toBe(true);
    expect(['a.html.txt', 'a.htmlx', 'a?b.html'].some(isShareableHtmlPath)).toBe(false);
    expect(['p.skill', 'p.ZIP'].every(isShareablePackagePath)).toBe(true);
    expect(isShareablePackagePath('p.skill.txt')).toBe(false);
  });
});

describe('expiry and share details', () => {
  it.each([
    ['2026/3/4', 'en', '03/04/2026'],
    ['2026/3/4', 'zh', '2026/03/04'],
    ['2026-03-04 08:05:09', 'ja', '2026/03/04'],
    ['3/4/2026', 'en', '03/04/2026'],
    ['2026-03-04T10:00:00', 'en', '03/04/2026'],
    ['2026-13-40', 'en', '2026-13-40'],
    ['soon', 'en', 'soon'],
    ['later 1', 'en', 'later 1'],
    ['  ', 'en', ''],
  ] as const)('formatShareExpiry(%j, %s) is %j', (text, language, shown) => expect(formatShareExpiry(text, language)).toBe(shown));

  it('reads no expiry as indefinite validity', () => {
    expect([shareValidityText(null, 'en'), shareValidityText('', 'zh')]).toEqual(['Valid indefinitely', '永久有效']);
  });

  const full = { shareType: 'html' as const, title: ' Report ', sharerName: ' Ann ', shareLink: ' https://s/1 ', passcode: 'abc123', expiryValue: '03/04/2026' };
  const bare = { shareType: 'skill' as const, shareLink: 'https://s/2', expiryValue: 'Valid indefinitely' };
  it.each([
    ['en', full, 'Share details: Ann shared a web page "Report" with you.\nShare link: https://s/1\nPasscode: abc123\nValidity: 03/04/2026'],
    ['en', bare, 'Share details: Someone shared a skill with you.\nShare link: https://s/2\nPasscode: No password\nValidity: Valid indefinitely'],
    ['zh', full, '分享信息: 用户 Ann 分享了一个网页「Report」给你。\n访问链接: https://s/1\n访问密码: abc123\n有效期: 03/04/2026'],
    ['zh', bare, '分享信息: 有人分享了一个技能给你。\n访问链接: https://s/2\n访问密码: 无密码\n有效期: Valid indefinitely'],
    ['ja', full, '共有情報: Ann さん がWebページ「Report」を共有しました。\n共有リンク: https://s/1\nパスコード: abc123\n有効期限: 03/04/2026'],
    ['ja', bare, '共有情報: 誰か がSkillを共有しました。\n共有リンク: https://s/2\nパスコード: パスコードなし\n有効期限: Valid indefinitely'],
  ] as const)('buildShareDetailsText in %s', (language, details, text) => expect(buildShareDetailsText(details, language)).toBe(text));

  it('gives nothing without a link', () => expect(buildShareDetailsText({ shareType: 'html', shareLink: '  ' }, 'en')).toBeNull());
});

describe('reply records', () => {
  it('normalises a list item', () => {
    const reply = checked(shareSchemas.list, {
      status: true, error_code: 0, error_msg: '  ',
      data: { page: 1, total: 1, items: [{ share_code: 'c1', share_type: null, title: 'Old', size_bytes: 12, share_link: ' ', passcode: null }] },
    }, 'shared resource list response');
    expect(reply.error_msg).toBeNull();
    expect(reply.error_params).toEqual({});
    expect(reply.data?.size).toBe(20);
    const [item] = reply.data!.items;
    expect(item).toMatchObject({ share_code: 'c1', share_type: 'html', share_title: 'Old', file_size: 12, passcode: '', status: 'active', expires_at: null });
    expect(item).not.toHaveProperty('share_link');
  });

  it.each([
    ['an unknown status', { status: true, error_code: 0, data: { page: 1, total: 1, items: [{ share_code: 'c', status: 'gone' }] } }, 'Invalid shared resource list response: data.items.0.status:'],
    ['a missing error code', { status: true }, 'Invalid shared resource list response: error_code:'],
    ['not an object', 'oops', 'Invalid shared resource list response: <root>:'],
  ])('refuses %s with the label and the first problem', (_name, reply, text) => {
    expect(() => checked(shareSchemas.list, reply, 'shared resource list response')).toThrow(text);
  });
});

describe('upload parts', () => {
  it.each([0, 1, 2, 3, 8191, 8192, 8193, 20000])('decodes %i bytes into arrays of at most 8192', (size) => {
    const bytes = Buffer.from(Array.from({ length: size }, (_, i) => (i * 37) & 255));
    const parts = base64Parts(bytes.toString('base64'));
    expect(parts.every((part) => part.length <= 8192)).toBe(true);
    expect(Buffer.concat(parts).equals(bytes)).toBe(true);
  });
  it.each(['a', 'ab$c', 'abc\u00e9'])('refuses the invalid text %j', (text) => expect(() => base64Parts(text)).toThrow('Invalid base64 text'));
});
