import { describe, expect, it } from 'vitest';
import {
  buildSkillCards, enabledCounts, filterCounts, initialSkillFile, nextHubRows, withUpdatedItem,
  type HubSkillRow, type SidebarSkillItem,
} from './skillCards';

const item = (over: Partial<SidebarSkillItem>): SidebarSkillItem => ({
  name: 'notes', alias: '', author: '', version: '', source: 'user', status: 'enabled', description: 'd',
  can_disable: true, can_delete: true, can_export: true, loaded_session_count: 0, ...over,
});
const hub = (over: Partial<HubSkillRow>): HubSkillRow => ({
  id: 'h1', name: 'pdf', description: 'hub pdf', source: 'hub', remote_status: 'active', install_status: 'not_installed',
  can_delete: false, update_available: false, ...over,
});
const idle = { loading: false, pendingLocal: null, pendingHub: null };

describe('the skill cards', () => {
  it('shows a user skill and an installed hub skill of one name as one official card with the alias', () => {
    const cards = buildSkillCards(
      [item({ name: 'pdf', alias: 'papers' }), item({ name: 'zeta' }), item({ name: 'alpha', source: 'system', can_disable: false, can_delete: false, can_export: false })],
      [hub({ install_status: 'installed_enabled', can_delete: true })], idle);
    expect(cards.map((c) => [c.id, c.displayName, c.sourceGroup])).toEqual([
      ['skill:alpha', 'alpha', 'official'], ['hub:h1', 'pdf (papers)', 'official'], ['skill:zeta', 'zeta', 'user'],
    ]);
    const [system, pdf, zeta] = cards;
    // An enabled system skill that cannot be disabled has a disabled toggle and only the chat and alias actions.
    expect(system.toggle).toEqual({ checked: true, disabled: true });
    expect(system.menuActions.map((a) => a.id)).toEqual(['edit_in_chat', 'edit_alias']);
    expect(pdf.menuActions.map((a) => a.id)).toEqual(['edit_in_chat', 'edit_alias', 'delete']);
    expect(pdf.installAction).toBeNull();
    expect(zeta.menuActions.map((a) => [a.id, a.destructive])).toEqual([
      ['edit_in_chat', false], ['edit_alias', false], ['export', false], ['share', false], ['delete', true],
    ]);
    expect(filterCounts(cards)).toEqual({ all: 3, official: 2, user: 1 });
  });

  it.each([
    ['not installed', hub({}), 'not_installed', { kind: 'install', disabled: false }, null, null],
    ['with an update', hub({ install_status: 'installed_disabled', update_available: true }), 'update_available',
      { kind: 'update', disabled: false }, { checked: false, disabled: false }, { disabled: false }],
    ['installed and enabled', hub({ install_status: 'installed_enabled' }), 'enabled', null, { checked: true, disabled: false }, { disabled: false }],
  ] as const)('gives a hub skill %s its status, install action, toggle and detail', (_name, row, status, install, toggle, detail) => {
    const [card] = buildSkillCards([], [row], idle);
    expect([card.status, card.installAction, card.toggle, card.detailAction]).toEqual([status, install, toggle, detail]);
  });

  it('disables the controls of the pending row only', () => {
    const cards = buildSkillCards([item({ name: 'aa' }), item({ name: 'bb' })], [], { ...idle, pendingLocal: 'aa' });
    expect(cards.map((c) => [c.toggle?.disabled, c.detailAction?.disabled, c.menuActions.every((a) => a.disabled)]))
      .toEqual([[true, true, true], [false, false, false]]);
  });

  it('replaces a returned row by name, moves one count, and leaves the list alone for an unknown name', () => {
    const items = [item({ name: 'aa' }), item({ name: 'bb', status: 'disabled' })];
    const summary = { total: 2, active_count: 1, disabled_count: 1 };
    const enabled = withUpdatedItem(items, summary, item({ name: 'bb', status: 'enabled' }));
    expect(enabled.summary).toEqual({ total: 2, active_count: 2, disabled_count: 0 });
    expect(enabled.items[1].status).toBe('enabled');
    const unknown = withUpdatedItem(items, summary, item({ name: 'zz' }));
    expect(unknown.items).toBe(items);
    expect(unknown.summary).toBe(summary);
    expect(enabledCounts(null, items)).toEqual({ active: 1, total: 2 });
  });

  it('keeps shown hub rows when an update brings none', () => {
    const shown = [hub({})];
    expect(nextHubRows(shown, [])).toBe(shown);
    expect(nextHubRows([], [])).toEqual([]);
    const fresh = [hub({ id: 'h2' })];
    expect(nextHubRows(shown, fresh)).toBe(fresh);
  });

  it.each([
    ['SKILL.md wins wherever it is listed', [{ name: 'a', relative_path: 'a.txt', kind: 'file' }, { name: 'SKILL.md', relative_path: 'SKILL.md', kind: 'file' }], 'SKILL.md'],
    ['children come before later siblings', [
      { name: 'docs', relative_path: 'docs', kind: 'dir', children: [{ name: 'deep', relative_path: 'docs/deep', kind: 'dir', children: [{ name: 'x.md', relative_path: 'docs/deep/x.md', kind: 'file' }] }] },
      { name: 'b.txt', relative_path: 'b.txt', kind: 'file' },
    ], 'docs/deep/x.md'],
    ['an empty tree has no file', [{ name: 'empty', relative_path: 'empty', kind: 'dir', children: [] }], null],
  ])('picks the first preview: %s', (_name, tree, chosen) => {
    expect(initialSkillFile(tree)).toBe(chosen);
  });

});
