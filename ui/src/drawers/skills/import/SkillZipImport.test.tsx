// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../../chat/components/testRender';
import { installFakeCore, removeFakeCore, until } from '../../../frame/fakeCore';
import { SidebarSkillsDrawer } from '../SidebarSkillsDrawer';
import { importFailureText, packageSizeText, previewNotes } from './importTexts';
import type { UiLanguage } from '../../../i18n/types';

const summary = { file_count: 3, has_manifest: false, script_count: 1, reference_count: 0, asset_count: 2, has_scripts: true, has_references: false, has_assets: true };
const preview = (name: string, conflicts: unknown[] = [], warnings: unknown[] = []) => ({
  package_path: '/tmp/pkg.zip', package_format: 'zip', detected_name: name, effective_target_name: name, author: 'ann', description: '',
  file_summary: summary, warnings, conflicts, can_install: true,
});
const snapshot = () => ({
  generated_at: 'now',
  skills: { summary: { total: 0, active_count: 0, disabled_count: 0 }, conflict_count: 0, items: [] },
  mcp: { total_servers: 0, active_servers: 0, partial_servers: 0, disabled_servers: 0, total_tools: 0, usable_tools: 0, servers: [] },
  runtime: { target_triple: 'x', runtime_root: '/r', bootstrap_ready: true, managed_python_version: '3', managed_python_installed: true, uv_path: '',
    uvx_path: '', workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0 },
  processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
  scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
  approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
});

describe('installing a skill package from a file', () => {
  let core: ReturnType<typeof installFakeCore>;
  let answers: Record<string, (args: Record<string, unknown>) => unknown>;
  let errors: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    answers = {
      get_control_plane_snapshot: () => snapshot(),
      pick_skill_package: () => ({ name: 'pkg.zip', path: '/tmp/pkg.zip', size: 2048 }),
      skill_preview_package: ({ targetName }) => (targetName === 'mine'
        ? preview('mine')
        : preview('notes', [{ kind: 'USER_SKILL_EXISTS', message: 'x', blocking: false }])),
      skill_repair_package: () => null,
      skill_install_package: ({ request }) => ({
        preview: preview('notes'), skill: (request as { target_name: string | null }).target_name ?? 'notes', source: 'user', status: 'enabled',
        path: '/s/notes', replaced_existing: true, runtime_sync: { status: 'deferred' },
      }),
    };
    core = installFakeCore(Object.fromEntries(Object.keys(answers).map((command) => [command, (args) => answers[command](args)])));
    errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    errors.mockRestore();
    removeFakeCore(core);
  });

  const open = (onStartSkillFlow?: (request: unknown) => void) => {
    const onChanged = vi.fn();
    const view = render(
      <SidebarSkillsDrawer uiLanguage="en" open visible onClose={() => {}} onChanged={onChanged} onAskAgent={() => {}} onSelectSession={() => {}}
        hasCommand={() => true} onStartSkillFlow={onStartSkillFlow} />,
    );
    const dialog = () => view.container.querySelector<HTMLElement>('.skill-import-dialog');
    return { view, dialog, onChanged, text: () => view.container.textContent ?? '' };
  };

  it('replaces an existing user skill, saying so on its button, and reports the deferred runtime', async () => {
    const { view, dialog, onChanged, text } = open();
    await until(() => !buttonByText(view.container, 'Install via zip').disabled, 'the drawer');
    click(buttonByText(view.container, 'Install via zip'));
    await until(() => dialog()?.textContent?.includes('User skill "notes" already exists and can be replaced during install.') ?? false, 'the preview');
    expect(dialog()!.textContent).toContain('Size: 2.0 KB');
    expect(dialog()!.textContent).toContain('No description');
    click(buttonByText(dialog()!, 'Replace and install'));
    await until(() => text().includes('Skill notes was installed. Its runtime will be prepared the first time it runs in chat.'), 'the notice');
    expect(core.callsOf('skill_install_package')[0].args).toEqual({ request: { package_path: '/tmp/pkg.zip', target_name: 'notes', replace_existing: true } });
    expect(dialog()).toBeNull();
    expect(onChanged).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('renames a package named like an official skill and installs it under the new name', async () => {
    answers.skill_preview_package = ({ targetName }) => (targetName === 'mine'
      ? preview('mine')
      : preview('pdf', [{ kind: 'OFFICIAL_NAME_RESERVED', message: 'reserved', blocking: true }]));
    const { view, dialog, text } = open();
    await until(() => !buttonByText(view.container, 'Install via zip').disabled, 'the drawer');
    click(buttonByText(view.container, 'Install via zip'));
    await until(() => dialog()?.textContent?.includes('Official skill "pdf" already exists') ?? false, 'the conflict');
    expect(buttonByText(dialog()!, 'Install').disabled).toBe(true);
    const field = dialog()!.querySelector<HTMLInputElement>('.skill-import-rename input')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, 'mine');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    click(buttonByText(dialog()!, 'Recheck'));
    await until(() => dialog()?.querySelector('.skill-import-name')?.textContent?.includes('mine') ?? false, 'the recheck');
    expect(core.callsOf('skill_preview_package').at(-1)!.args).toEqual({ packagePath: '/tmp/pkg.zip', targetName: 'mine' });
    click(buttonByText(dialog()!, 'Install'));
    await until(() => text().includes('Skill mine was installed.'), 'the install');
    expect(core.callsOf('skill_install_package')[0].args).toEqual({ request: { package_path: '/tmp/pkg.zip', target_name: 'mine', replace_existing: false } });
    view.unmount();
  });

  it('auto-fixes a package whose preview failed with a package issue', async () => {
    const issue = { kind: 'SKILL_MD_NESTED', failing_path: 'a/SKILL.md', hint: 'Move SKILL.md to the package root.' };
    answers.skill_preview_package = ({ packagePath }) => {
      if (packagePath === '/tmp/pkg.zip') throw new Error(`SKILL_PACKAGE_INVALID: ${JSON.stringify(issue)}`);
      return preview('notes');
    };
    answers.skill_repair_package = () => ({
      original_package_path: '/tmp/pkg.zip', repaired_package_path: '/tmp/pkg.repaired.zip', preview: { ...preview('notes'), package_path: '/tmp/pkg.repaired.zip' },
      changes: [], impact_summary: 'Moved SKILL.md to the root.', auto_repair_applied: true, needs_chat_fallback: false,
    });
    const { view, dialog } = open();
    await until(() => !buttonByText(view.container, 'Install via zip').disabled, 'the drawer');
    click(buttonByText(view.container, 'Install via zip'));
    await until(() => dialog()?.textContent?.includes('Move SKILL.md to the package root.') ?? false, 'the mapped failure');
    click(buttonByText(dialog()!, 'Auto-fix and recheck'));
    await until(() => dialog()?.textContent?.includes('Repaired package: /tmp/pkg.repaired.zip') ?? false, 'the repair');
    click(buttonByText(dialog()!, 'Install'));
    await until(() => core.callsOf('skill_install_package').length === 1, 'the install');
    expect((core.callsOf('skill_install_package')[0].args.request as { package_path: string }).package_path).toBe('/tmp/pkg.repaired.zip');
    view.unmount();
  });

  it('hands a package that cannot be fixed here to a chat repair flow', async () => {
    const issue = { kind: 'root_package_issue', failing_path: 'x/', hint: 'Put SKILL.md at the root.' };
    answers.skill_preview_package = () => {
      throw new Error(`SKILL_PACKAGE_INVALID: ${JSON.stringify(issue)}`);
    };
    answers.skill_repair_package = () => ({
      original_package_path: '/tmp/pkg.zip', repaired_package_path: null, preview: null, changes: [], impact_summary: 'Two SKILL.md files; pick one.',
      auto_repair_applied: false, needs_chat_fallback: true,
    });
    const onStartSkillFlow = vi.fn();
    const { view, dialog } = open(onStartSkillFlow);
    await until(() => !buttonByText(view.container, 'Install via zip').disabled, 'the drawer');
    click(buttonByText(view.container, 'Install via zip'));
    await until(() => dialog()?.textContent?.includes('Put SKILL.md at the root.') ?? false, 'the mapped failure');
    click(buttonByText(dialog()!, 'Auto-fix and recheck'));
    await until(() => dialog()?.textContent?.includes('Two SKILL.md files; pick one.') ?? false, 'the chat fallback');
    expect(dialog()!.textContent).not.toContain('Auto-fix and recheck');
    click(buttonByText(dialog()!, 'Repair in chat'));
    expect(onStartSkillFlow).toHaveBeenCalledWith({
      mode: 'repair_package', packageRef: '@package', packagePath: '/tmp/pkg.zip', originalPackagePath: '/tmp/pkg.zip', repairedPackagePath: undefined,
      packageName: 'pkg.zip', errorMessage: 'Two SKILL.md files; pick one.', repairSummary: 'Two SKILL.md files; pick one.', packageIssue: issue,
    });
    expect(dialog()).toBeNull();
    view.unmount();
  });

  it('shows a picker failure in the inline panel and does nothing on cancel', async () => {
    answers.pick_skill_package = () => null;
    const { view, dialog } = open();
    await until(() => !buttonByText(view.container, 'Install via zip').disabled, 'the drawer');
    click(buttonByText(view.container, 'Install via zip'));
    await until(() => core.callsOf('pick_skill_package').length === 1, 'the picker');
    await act(async () => {});
    expect(dialog()).toBeNull();
    expect(core.callsOf('skill_preview_package')).toHaveLength(0);
    answers.pick_skill_package = () => {
      throw new Error('');
    };
    click(buttonByText(view.container, 'Install via zip'));
    await until(() => view.container.querySelector('[aria-label="Skill package preview"]') !== null, 'the panel');
    expect(view.container.querySelector('[aria-label="Skill package preview"] [role="alert"]')!.textContent).toBe('Failed to pick skill package.');
    view.unmount();
  });
});

describe('the import texts', () => {
  it.each<[unknown, string]>([
    [new Error('SHARED_RESOURCE_SKILL_PACKAGE_SKILL_MD_REQUIRED: no SKILL.md'), 'The skill package is missing SKILL.md and cannot be installed.'],
    [new Error('SHARED_SKILL_IMPORT_WRITE_FAILED: disk full'), 'Failed to install skill package.'],
    [new Error('E: {"kind":"K","failing_path":"p","hint":"Rename the folder."}'), 'Rename the folder.'],
    [new Error('SKILL_PACKAGE_INSTALL_BLOCKED: conflicts remain'), 'SKILL_PACKAGE_INSTALL_BLOCKED: conflicts remain'],
    [new Error('  '), 'Failed to install skill package.'],
  ])('maps %s', (error, text) => {
    expect(importFailureText(error, 'skillImport.error.install', 'en')).toBe(text);
  });

  it.each<[unknown, string]>([
    // A package the core would not take, by its upload's words (the code taken off) and by its issue's hint.
    [new Error("'tools.tar' is not a file type that can be sent as a skill package (skill, zip)"),
      '“tools.tar”不是可以作为技能包发送的文件类型（skill, zip）'],
    [new Error('SKILL_PACKAGE_ROOT_INVALID: {"kind":"root_package_issue","failing_path":"skill.json","hint":"Rename \'skill.json\' to \'skill.manifest.json\' and rerun preview."}'),
      '请将“skill.json”重命名为“skill.manifest.json”，然后重新预览。'],
    [new Error("SKILL_ALREADY_EXISTS: 'notes' is an official reserved skill name"), '“notes”是官方保留的技能名称'],
  ])('words the core\'s line %s in the page\'s language', (error, text) => {
    expect(importFailureText(error, 'skillImport.error.install', 'zh')).toBe(text);
  });

  // A preview whose failure is in words not of the core (the ZIP reader's, the file system's): the
  // file named, those words kept as the detail; the core's own lines and codes as before.
  it.each<[string, string, UiLanguage, string]>([
    ['Not a zip archive', 'broken.zip', 'zh', '“broken.zip”不是 Ostrel 能读取的技能包（Not a zip archive）。'],
    ['Not a zip archive', 'broken.zip', 'ja', '「broken.zip」は Ostrel が読み込めるスキルパッケージではありません（Not a zip archive）。'],
    ['Zip archive inconsistent', 'notes.skill', 'en', "'notes.skill' is not a skill package Ostrel can read (Zip archive inconsistent)."],
    ['SKILL_PACKAGE_EMPTY: no files found in package', 'empty.zip', 'en', 'SKILL_PACKAGE_EMPTY: no files found in package'],
    ["SKILL_PACKAGE_DUPLICATE_PATH: package contains duplicate file 'a.md'", 'twice.zip', 'zh', '技能包中有重复的文件“a.md”'],
  ])('says a preview that failed with %s names the package', (words, packageName, lang, text) => {
    expect(importFailureText(new Error(words), 'skillImport.error.preview', lang, { packageName })).toBe(text);
  });

  it('names warning entries by language and sizes by unit', () => {
    const p = preview('notes', [], [{ kind: 'NON_CANONICAL_PACKAGE_ROOTS', message: '', entries: ['docs/', 'extra/'] },
      { kind: 'SCRIPT_LIKE_FILES_OUTSIDE_SCRIPTS', message: '', entries: [] }, { kind: 'OTHER', message: 'Something else', entries: [] }]);
    const en = previewNotes(p as never, 'en').map((note) => note.text);
    expect(en[0]).toContain('content at docs/, extra/. Ostrel');
    expect(en[1]).toContain('outside scripts/ under unknown.');
    expect(en[2]).toBe('Something else');
    expect(previewNotes(p as never, 'zh')[0].text).toContain('docs/、extra/');
    expect([0, 512, 1536, 10 * 1024, 5 * 1024 * 1024].map(packageSizeText)).toEqual(['0 B', '512 B', '1.5 KB', '10 KB', '5.0 MB']);
  });
});
