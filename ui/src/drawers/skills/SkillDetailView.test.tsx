// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { invoke } from '../../bridge/page';
import { installFakeCore, removeFakeCore, until } from '../../frame/fakeCore';
import { createSkillsApi } from './skillsApi';
import { SkillDetailView } from './SkillDetailView';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const TREE = [
  { name: 'SKILL.md', relative_path: 'SKILL.md', kind: 'file', children: [] },
  { name: 'assets', relative_path: 'assets', kind: 'directory', children: [
    { name: 'logo.png', relative_path: 'assets/logo.png', kind: 'file', children: [] },
    { name: 'blob.bin', relative_path: 'assets/blob.bin', kind: 'file', children: [] },
  ] },
];

describe('the skill detail view', () => {
  let core: ReturnType<typeof installFakeCore>;
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    core = installFakeCore({
      skill_files: () => ({ skill: 'notes', source: 'user', status: 'enabled', files: TREE }),
      skill_read: ({ relativePath }) => {
        const base = { skill: 'notes', relative_path: relativePath, file_ref: `@skillfs:notes/${relativePath}`, can_open_in_system_app: true };
        if (relativePath === 'SKILL.md') {
          return { ...base, preview_kind: 'markdown', size_bytes: 80, mime_hint: 'text/markdown',
            content: '---\nname: notes\ndescription: Takes notes\n---\n# Notes body\n<b id="raw">raw</b>\n\n[site](https://example.com/x)',
            frontmatter: { name: 'notes', description: 'Takes notes', extras: [{ key: 'version', value: '1.2' }] } };
        }
        if (relativePath === 'assets/logo.png') return { ...base, preview_kind: 'image', content: PNG, size_bytes: 12, mime_hint: 'image/png' };
        throw new Error('SKILL_FILE_TOO_LARGE_FOR_PREVIEW: blob');
      },
      skill_open_file: () => { throw new Error('SKILL_FILE_OPEN_FORBIDDEN: no'); },
    });
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  it('previews SKILL.md with its frontmatter card and no raw HTML, then an image, a failed read and a refused open', async () => {
    const onError = vi.fn();
    const view = render(
      <SkillDetailView uiLanguage="en" api={createSkillsApi(invoke)}
        name="notes" displayName="notes (n)" chipText="User customized" onBack={() => {}} onError={onError} />,
    );
    const text = () => view.container.textContent ?? '';
    await until(() => text().includes('Notes body'), 'the SKILL.md preview');
    expect(core.callsOf('skill_read')[0].args).toEqual({ name: 'notes', relativePath: 'SKILL.md' });
    expect(text()).toContain('name: notes');
    expect(text()).toContain('Takes notes');
    expect(text()).toContain('version1.2');
    expect(text()).not.toContain('description: Takes notes');
    // Markup in the file is shown as written, never drawn.
    expect(view.container.querySelector('#raw')).toBeNull();
    expect(text()).toContain('<b id="raw">raw</b>');
    expect(view.container.querySelector('a')?.getAttribute('href')).toBe('https://example.com/x');
    expect(buttonByText(view.container, 'assets').disabled).toBe(true);

    click(buttonByText(view.container, 'logo.png'));
    await until(() => view.container.querySelector('.skill-preview-image img') !== null, 'the image');
    expect(text()).toContain('image/png · 12 bytes');
    click(buttonByText(view.container, 'Open in system app'));
    await until(() => onError.mock.calls.length === 1, 'the open failure');
    expect(onError).toHaveBeenCalledWith('Failed to open the file. Try again later.');

    click(buttonByText(view.container, 'blob.bin'));
    await until(() => text().includes('Failed to read skill file.'), 'the read failure');
    view.unmount();
  });

  it('offers no system app in a browser, where it would open on the core\'s desktop', async () => {
    const userAgent = vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0 Safari/537.36');
    const view = render(
      <SkillDetailView uiLanguage="en" api={createSkillsApi(invoke)}
        name="notes" displayName="notes (n)" chipText="User customized" onBack={() => {}} onError={() => {}} />,
    );
    try {
      await until(() => (view.container.textContent ?? '').includes('Notes body'), 'the SKILL.md preview');
      click(buttonByText(view.container, 'logo.png'));
      await until(() => view.container.querySelector('.skill-preview-image img') !== null, 'the image');
      expect(view.container.textContent).toContain('image/png · 12 bytes');
      expect(view.container.querySelector('.skill-open-system')).toBeNull();
    } finally {
      view.unmount();
      userAgent.mockRestore();
    }
  });
});
