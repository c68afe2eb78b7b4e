import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { createSkillsApi } from './skillsApi';

const item = { name: 'notes', alias: 'n', source: 'user', status: 'enabled', description: 'd', can_disable: true, can_delete: true,
  can_export: true, loaded_session_count: 0 };

describe('the skill command wrappers', () => {
  const api = (answer: (command: string, args?: Record<string, unknown>) => unknown, inShell = true) => {
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => answer(command, args)) as unknown as Invoke & ReturnType<typeof vi.fn>;
    return { invoke, skills: createSkillsApi(invoke, () => inShell) };
  };

  it('sends cleaned names and aliases and never sends bad ones', async () => {
    const { invoke, skills } = api(() => item);
    await expect(skills.setAlias(' Notes ', '  Short  ')).resolves.toMatchObject({ name: 'notes', alias: 'n', author: '' });
    expect(invoke).toHaveBeenLastCalledWith('skill_modify', { name: 'notes', patch: { alias: 'Short' } });
    await expect(skills.setAlias('notes', 'x'.repeat(65))).rejects.toThrow('Invalid skill alias: must be at most 64 characters');
    await expect(skills.setAlias('notes', 'a/b')).rejects.toThrow('Invalid skill alias: must not contain control characters');
    await expect(skills.read('notes', '  ')).rejects.toThrow('Invalid skill read relativePath: must not be empty');
    await expect(skills.deleteSkill('../x')).rejects.toThrow("Invalid skill delete name: use lowercase letters, numbers, '-' or '_'");
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('checks replies under their labels', async () => {
    const { skills } = api((command) => (command === 'skill_read' ? { skill: 'notes', preview_kind: 'video' } : { ok: 'yes' }));
    await expect(skills.deleteSkill('notes')).rejects.toThrow(/^Invalid skill delete response: ok: /);
    await expect(skills.read('notes', 'SKILL.md')).rejects.toThrow(/^Invalid skill file content response: relative_path: /);
  });

  it('reads a nested file tree and a Markdown preview with its frontmatter', async () => {
    const { skills } = api((command) => command === 'skill_files'
      ? { skill: 'notes', source: 'user', status: 'enabled', files: [{ name: 'refs', relative_path: 'references', kind: 'directory',
        children: [{ name: 'a.md', relative_path: 'references/a.md', kind: 'file', children: [] }] }] }
      : { skill: 'notes', relative_path: 'SKILL.md', file_ref: '@skillfs:notes/SKILL.md', preview_kind: 'markdown', content: '# Hi',
        frontmatter: { name: 'notes', description: null }, size_bytes: 4, mime_hint: 'text/markdown', can_open_in_system_app: true });
    expect((await skills.files('notes')).files[0].children?.[0].relative_path).toBe('references/a.md');
    expect((await skills.read('notes', 'SKILL.md')).frontmatter).toEqual({ name: 'notes', description: undefined, extras: [] });
  });

  it('lists nothing outside the desktop shell and refuses changes there', async () => {
    const { invoke, skills } = api(() => item, false);
    await expect(skills.listSkills()).resolves.toEqual({ skills: [], summary: { total: 0, active_count: 0, disabled_count: 0 } });
    await expect(skills.setEnabled('notes', false)).rejects.toThrow('Skill management is only available in the desktop app.');
    expect(invoke).not.toHaveBeenCalled();
  });
});
