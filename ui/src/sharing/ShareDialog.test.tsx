// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { render, click, buttonByText } from '../chat/components/testRender';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { readReply } from '../services/serviceClient';
import { ShareDialog } from './ShareDialog';
import type { FileShareEnvelope, GeneratedShare } from './shareRecords';
import type { SharedResourceGenerateRequest } from './shareRequest';
import { SharingContext, type ShareServices } from './shareServices';
import type { ShareTarget } from './shareTarget';

function typeInto(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!;
  act(() => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const settle = () => act(async () => { await new Promise((resolve) => setTimeout(resolve, 0)); });

interface Harness {
  requests: SharedResourceGenerateRequest[];
  events: Array<[string, Record<string, unknown>]>;
  copied: string[];
  opened: string[];
  invoked: Array<[string, unknown]>;
  reply: (request: SharedResourceGenerateRequest) => Promise<FileShareEnvelope<GeneratedShare>>;
}

function services(h: Harness): ShareServices {
  return {
    client: { generateSharedResource: (request) => (h.requests.push(request), h.reply(request)) },
    exportSkill: async (name) => {
      h.invoked.push(['skill_export', { name }]);
      return { skill: name, source: 'user', status: 'active', package_path: '/u/exports/skills/demo.skill', package_format: 'skill' };
    },
    sharerDisplayName: () => 'Ann',
    track: (event, properties) => void h.events.push([event, properties]),
    openLink: async (url) => void h.opened.push(url),
    copy: async (text) => void h.copied.push(text),
  };
}

const ok = (data: Partial<GeneratedShare> = {}): FileShareEnvelope<GeneratedShare> => ({
  status: true, error_code: 0, error_msg: null, error_params: {},
  data: { share_code: 'c1', share_type: 'html', share_link: 'https://s.example/c1', passcode_required: true, passcode: 'Zq0001', expires_at: null, ...data },
});

let cleanup: (() => void) | null = null;
afterEach(() => cleanup?.());

function mount(target: ShareTarget, reply: Harness['reply'] = async () => ok(), lang: UiLanguage = 'en') {
  const h: Harness = { requests: [], events: [], copied: [], opened: [], invoked: [], reply };
  const view = render(
    <SharingContext.Provider value={{ services: services(h), available: true }}>
      <ShareDialog open target={target} uiLanguage={lang} onClose={() => {}} />
    </SharingContext.Provider>,
  );
  cleanup = view.unmount;
  const root = view.container.ownerDocument.body;
  const field = (label: string) => [...root.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.querySelector('input, textarea') as HTMLInputElement;
  const radio = (label: string) => [...root.querySelectorAll('label')].find((l) => l.textContent === label)!.querySelector('input')!;
  const generate = () => buttonByText(root, t('share.generate', lang));
  const passcodeField = () => root.querySelector<HTMLInputElement>('.share-passcode-field input');
  return { h, root, field, radio, generate, passcodeField };
}

const page: ShareTarget = { shareType: 'html', sessionId: 's1', filePath: 'out/report.html', sourceSurface: 'chat_message' };

describe('share dialog form', () => {
  it('opens with the title from the path, no expiry and a passcode asked for', () => {
    const { field, radio, passcodeField } = mount(page);
    expect(field('Title').value).toBe('report');
    expect(radio('Never expires').checked).toBe(true);
    expect(radio('Passcode required').checked).toBe(true);
    expect(passcodeField()?.placeholder).toBe('Leave blank to let the system generate one');
  });

  const states: Array<[string, (m: ReturnType<typeof mount>) => void, boolean]> = [
    ['the title from the path', () => {}, true],
    ['an empty title', (m) => typeInto(m.field('Title'), '   '), false],
    ['a five-character passcode', (m) => typeInto(m.passcodeField()!, 'ab12c'), false],
    ['a six-character passcode', (m) => typeInto(m.passcodeField()!, 'ab12cd'), true],
    ['an empty passcode with "Passcode required"', (m) => typeInto(m.passcodeField()!, ''), true],
    ['"No passcode" after an invalid one', (m) => (typeInto(m.passcodeField()!, 'ab'), click(m.radio('No passcode'))), true],
  ];
  it.each(states)('"Generate link" with %s', (_name, act_, enabled) => {
    const m = mount(page);
    act_(m);
    expect(m.generate().disabled).toBe(!enabled);
  });

  it('hides and clears the passcode under "No passcode" and shows the error text for a bad one', () => {
    const m = mount(page);
    typeInto(m.passcodeField()!, 'ab1');
    expect(m.root.textContent).toContain('Use exactly 6 letters or digits, with no spaces');
    click(m.radio('No passcode'));
    expect(m.passcodeField()).toBeNull();
    click(m.radio('Passcode required'));
    expect(m.passcodeField()?.value).toBe('');
  });

  it('is disabled while generating and sends once', async () => {
    let release: (value: FileShareEnvelope<GeneratedShare>) => void = () => {};
    const m = mount(page, () => new Promise((resolve) => (release = resolve)));
    click(m.generate());
    click(m.generate());
    expect(m.generate().disabled).toBe(true);
    expect(m.field('Title').disabled).toBe(true);
    expect(m.h.requests).toHaveLength(1);
    await act(async () => release(ok()));
    expect(m.root.textContent).toContain('Published as Web Page');
  });
});

describe('share dialog results and failures', () => {
  it('shares with the chosen expiry and passcode, then copies, shows the QR code and visits', async () => {
    const m = mount(page, async () => ok({ passcode: 'Abc123', expires_at: '2026/3/4' }));
    click(m.radio('3 months'));
    typeInto(m.passcodeField()!, 'Abc123');
    click(m.generate());
    await settle();
    expect(m.h.requests[0]).toMatchObject({ share_type: 'html', session_id: 's1', expires_days: 90, passcode: 'Abc123', generate_passcode: true, share_title: 'report' });
    expect(m.root.querySelector('.share-result-validity')?.textContent).toBe('03/04/2026');
    click(buttonByText(m.root, 'Copy share details'));
    await settle();
    expect(m.h.copied).toEqual(['Share details: Ann shared a web page "report" with you.\nShare link: https://s.example/c1\nPasscode: Abc123\nValidity: 03/04/2026']);
    expect(m.root.querySelector('.share-notice')?.textContent).toBe('Share details copied');
    click(buttonByText(m.root, 'View QR code'));
    await settle();
    await settle();
    expect(m.root.querySelector('.share-qr-square svg title')?.textContent).toBe('QR code');
    click(m.root.querySelector('.share-qr-dialog .drawer-close'));
    click(buttonByText(m.root, 'Visit now'));
    await settle();
    expect(m.h.opened).toEqual(['https://s.example/c1']);
    expect(m.h.events.map(([name]) => name)).toEqual(['share.generated', 'share.copied', 'share.qr_viewed', 'share.opened']);
    expect(m.h.events[0]![1]).toEqual({ share_type: 'html', status: 'completed', source_surface: 'chat_message', passcode_required: true, expires_days: 90, session_id: 's1' });
  });

  it.each([
    ['a refused envelope', async () => ({ status: false, error_code: 9, error_msg: 'Quota reached', error_params: {}, data: null }), 'Quota reached'],
    ['an envelope without data or message', async () => ({ status: true, error_code: 0, error_msg: null, error_params: {}, data: null }), 'Failed to generate the share link'],
    ['the core refusing a large file', async () => { throw new Error('SHARED_RESOURCE_FILE_TOO_LARGE: 60 MiB'); }, 'HTML files over 50 MB cannot be shared'],
    ['the core refusing a link', async () => { throw new Error('SHARED_RESOURCE_PATH_NOT_ALLOWED: a link'); }, 'SHARED_RESOURCE_PATH_NOT_ALLOWED: a link'],
  ] as const)('keeps the form after %s', async (_name, reply, text) => {
    const m = mount(page, reply as Harness['reply']);
    click(m.radio('7 days'));
    click(m.generate());
    await settle();
    expect(m.root.querySelector('.share-error')?.textContent).toBe(text);
    expect(m.radio('7 days').checked).toBe(true);
    expect(m.generate().disabled).toBe(false);
    expect(m.h.events).toEqual([['share.generated', expect.objectContaining({ status: 'failed', failure_stage: 'generate', expires_days: 7 })]]);
  });

  // The service client's fallback keeps its English text (what other callers recognise); the dialog words it.
  it.each([
    ['zh', () => readReply(502, undefined, { failureMessage: 'Failed to generate shared resource' }), '生成分享失败：502'],
    ['ja', () => readReply(500, { code: 123 }, { failureMessage: 'Failed to generate shared resource' }), 'Quillop サービスがエラー 123 を返しました'],
    ['zh', () => { throw new Error('SHARED_RESOURCE_FILE_NOT_FOUND'); }, '要分享的文件不存在（它可能已被移动或删除）'],
    ['zh', async () => ({ status: false, error_code: 9, error_msg: 'Quota reached', error_params: {}, data: null }), 'Quota reached'],
  ] as const)('words a failure in the page\'s language (%s)', async (lang, failing, text) => {
    const m = mount(page, async () => failing() as FileShareEnvelope<GeneratedShare>, lang);
    click(m.generate());
    await settle();
    expect(m.root.querySelector('.share-error')?.textContent).toBe(text);
  });

  it('exports a skill first and shares its package, with the skill in the events', async () => {
    const m = mount({ shareType: 'skill', skillName: 'demo', skillAuthor: 'Ann', sourceSurface: 'skills_drawer' }, async () => ok({ share_type: 'skill' }));
    expect(m.root.textContent).toContain('Share Skill');
    click(m.radio('No passcode'));
    click(m.generate());
    await settle();
    expect(m.h.invoked).toEqual([['skill_export', { name: 'demo' }]]);
    expect(m.h.requests[0]).toMatchObject({ share_type: 'skill', file_path: '/u/exports/skills/demo.skill', generate_passcode: false, expires_days: null });
    expect(m.h.requests[0]).not.toHaveProperty('passcode');
    expect(m.h.events[0]![1]).toMatchObject({ share_type: 'skill', skill_name: 'demo', skill_author: 'Ann', source_surface: 'skills_drawer', expires_days: null });
    expect(m.root.textContent).toContain('Skill Shared');
  });
});
