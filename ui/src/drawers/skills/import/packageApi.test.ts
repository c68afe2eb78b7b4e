import { describe, expect, it } from 'vitest';
import type { Invoke } from '../../../bridge/bridge';
import { createSkillPackageApi, packageIssueMessage, packageIssueOf } from './packageApi';

const issue = { kind: 'SKILL_MD_MISSING', failing_path: 'pkg/SKILL.md', hint: 'Move SKILL.md to the package root.', reason: 'nested folder' };

describe('the package issue of a failure text', () => {
  it.each<[string, string, ReturnType<typeof packageIssueOf>, string]>([
    ['after its code', `SKILL_PACKAGE_INVALID: ${JSON.stringify(issue)}`, issue, 'Move SKILL.md to the package root.'],
    ['as the whole text', JSON.stringify({ ...issue, hint: '  ', repair_kind: '' }), null, JSON.stringify({ ...issue, hint: '  ', repair_kind: '' })],
    ['with a reason and no hint', `E: ${JSON.stringify({ ...issue, hint: undefined })}`, null, `E: ${JSON.stringify({ ...issue, hint: undefined })}`],
    ['without JSON', 'SKILL_PACKAGE_INSTALL_BLOCKED: conflicts remain', null, 'SKILL_PACKAGE_INSTALL_BLOCKED: conflicts remain'],
    ['with broken JSON', 'E: {"kind": ', null, 'E: {"kind": '],
  ])('%s', (_, text, expected, message) => {
    expect(packageIssueOf(text)).toEqual(expected);
    expect(packageIssueMessage(text)).toBe(message);
  });
});

const preview = {
  package_path: '/tmp/notes.zip', package_format: 'zip', detected_name: 'notes', effective_target_name: 'notes', description: 'Notes',
  file_summary: { file_count: 2, has_manifest: false, script_count: 0, reference_count: 1, asset_count: 0, has_scripts: false, has_references: true, has_assets: false },
  warnings: ['An old plain warning', { kind: 'ENTRY_SKIPPED', entries: ['a.bin'] }],
  conflicts: [{ kind: 'USER_SKILL_EXISTS', message: 'exists', blocking: false, existing_source: null }],
  can_install: true,
};

describe('the package wrappers', () => {
  it('read warnings old and new, and send target names checked', async () => {
    const calls: [string, unknown][] = [];
    const invoke = (async (command: string, args: unknown) => {
      calls.push([command, args]);
      return preview;
    }) as Invoke;
    const api = createSkillPackageApi(invoke, () => true);
    const read = await api.preview(' /tmp/notes.zip ', ' Notes ');
    expect(read.author).toBe('');
    expect(read.warnings).toEqual([
      { kind: 'LEGACY_TEXT', message: 'An old plain warning', entries: [] },
      { kind: 'ENTRY_SKIPPED', message: '', entries: ['a.bin'] },
    ]);
    await api.preview('/tmp/notes.zip', '  ');
    expect(calls).toEqual([
      ['skill_preview_package', { packagePath: '/tmp/notes.zip', targetName: 'notes' }],
      ['skill_preview_package', { packagePath: '/tmp/notes.zip' }],
    ]);
  });

  it.each<[string, (api: ReturnType<typeof createSkillPackageApi>) => Promise<unknown>, string]>([
    ['an empty preview path', (api) => api.preview(' ', null), 'Invalid skill preview packagePath: must not be empty'],
    ['a bad repair target', (api) => api.repair('/p.zip', 'a/b'), "Invalid skill repair request.target_name: use lowercase letters, numbers, '-' or '_'"],
    ['an empty install path', (api) => api.install('', 'notes', false), 'Invalid skill install request.package_path: must not be empty'],
    ['a call outside the desktop app', (api) => api.install('/p.zip', null, false), 'Skill management is only available in the desktop app.'],
  ])('refuse %s before any call', async (_, act, message) => {
    const calls: string[] = [];
    const api = createSkillPackageApi((async (command: string) => void calls.push(command)) as Invoke, () => false);
    await expect(act(api)).rejects.toThrow(message);
    expect(calls).toEqual([]);
  });
});
