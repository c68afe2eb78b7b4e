// The Skills drawer's cards from the snapshot's skill rows and hub rows:
// one card per skill (a hub skill installed locally shows once, as its hub
// card), official ones first, then by name.
import type { HubSkillInfo, SidebarSkillItem, SidebarSkillsSummary } from '../../generated/records';

export type { SidebarSkillItem, SidebarSkillsSummary };
export type HubSkillRow = HubSkillInfo;

export type SourceGroup = 'official' | 'user';
export type InstallStatus = 'not_installed' | 'installed_enabled' | 'installed_disabled';
export type MenuActionId = 'edit_in_chat' | 'edit_alias' | 'export' | 'share' | 'delete';

export interface SkillCard {
  id: string;
  name: string;
  displayName: string;
  description: string;
  sourceGroup: SourceGroup;
  sourceChip: 'official' | 'package' | 'user';
  installStatus: InstallStatus;
  status: 'enabled' | 'disabled' | 'not_installed' | 'update_available';
  detailAction: { disabled: boolean } | null;
  installAction: { kind: 'install' | 'update'; disabled: boolean } | null;
  menuActions: { id: MenuActionId; disabled: boolean; destructive: boolean }[];
  toggle: { checked: boolean; disabled: boolean } | null;
  target: { kind: 'local'; name: string } | { kind: 'hub'; name: string; hubSkillId: string };
}

export interface CardState {
  loading: boolean;
  pendingLocal: string | null;
  pendingHub: string | null;
}

/** The hub row's install status; the core writes only the three. */
function installStatusOf(status: string): InstallStatus {
  return status === 'installed_enabled' || status === 'installed_disabled' ? status : 'not_installed';
}

const USER_SOURCES = new Set(['user', 'package', 'workspace', 'custom', 'local']);

export function sourceGroupOf(source: string): SourceGroup {
  return USER_SOURCES.has(source.trim().toLowerCase()) ? 'user' : 'official';
}

export function sourceChipOf(source: string, group: SourceGroup): SkillCard['sourceChip'] {
  const key = source.trim().toLowerCase();
  if (key === 'official' || key === 'hub') return 'official';
  if (key === 'package') return 'package';
  return group === 'official' ? 'official' : 'user';
}

export function displayNameOf(name: string, alias: string | undefined | null): string {
  const trimmed = alias?.trim();
  return trimmed ? `${name} (${trimmed})` : name;
}

const ORDER: MenuActionId[] = ['edit_in_chat', 'edit_alias', 'export', 'share', 'delete'];
const menu = (ids: Set<MenuActionId>, disabled: boolean) =>
  ORDER.filter((id) => ids.has(id)).map((id) => ({ id, disabled, destructive: id === 'delete' }));

function localCard(item: SidebarSkillItem, state: CardState): SkillCard {
  const enabled = item.status !== 'disabled';
  const pending = state.pendingLocal === item.name;
  const group = sourceGroupOf(item.source);
  const actions = new Set<MenuActionId>(['edit_in_chat', 'edit_alias']);
  if (item.can_export) actions.add('export');
  if (item.can_export && group === 'user') actions.add('share');
  if (item.can_delete) actions.add('delete');
  return {
    id: `skill:${item.name}`,
    name: item.name,
    displayName: displayNameOf(item.name, item.alias),
    description: item.description,
    sourceGroup: group,
    sourceChip: sourceChipOf(item.source, group),
    installStatus: enabled ? 'installed_enabled' : 'installed_disabled',
    status: enabled ? 'enabled' : 'disabled',
    detailAction: { disabled: pending },
    installAction: null,
    menuActions: menu(actions, pending),
    toggle: { checked: enabled, disabled: (enabled && !item.can_disable) || state.loading || pending },
    target: { kind: 'local', name: item.name },
  };
}

function hubCard(row: HubSkillRow, local: SidebarSkillItem | undefined, state: CardState): SkillCard {
  const installed = row.install_status !== 'not_installed';
  const update = row.update_available;
  const pending = state.pendingHub === row.id;
  const actions = new Set<MenuActionId>();
  if (installed || (update && row.can_delete)) {
    if (installed) {
      actions.add('edit_in_chat');
      actions.add('edit_alias');
    }
    if (row.can_delete) actions.add('delete');
  }
  const status: SkillCard['status'] = update ? 'update_available'
    : row.install_status === 'not_installed' ? 'not_installed'
    : row.install_status === 'installed_enabled' ? 'enabled' : 'disabled';
  return {
    id: `hub:${row.id}`,
    name: row.name,
    displayName: displayNameOf(row.name, installed ? local?.alias : undefined),
    description: row.description,
    sourceGroup: 'official',
    sourceChip: 'official',
    installStatus: installStatusOf(row.install_status),
    status,
    detailAction: installed ? { disabled: pending } : null,
    installAction: update ? { kind: 'update', disabled: state.loading || pending }
      : !installed ? { kind: 'install', disabled: state.loading || pending } : null,
    menuActions: menu(actions, pending),
    toggle: installed ? { checked: row.install_status === 'installed_enabled', disabled: state.loading || pending } : null,
    target: { kind: 'hub', name: row.name, hubSkillId: row.id },
  };
}

export function buildSkillCards(items: readonly SidebarSkillItem[], hub: readonly HubSkillRow[], state: CardState, locale?: string): SkillCard[] {
  const hubNames = new Set(hub.map((row) => row.name));
  const byName = new Map(items.map((item) => [item.name, item]));
  const cards = [
    ...items.filter((item) => !hubNames.has(item.name)).map((item) => localCard(item, state)),
    ...hub.map((row) => hubCard(row, byName.get(row.name), state)),
  ];
  const collator = new Intl.Collator(locale);
  return cards.sort((a, b) =>
    (a.sourceGroup === b.sourceGroup ? 0 : a.sourceGroup === 'official' ? -1 : 1) || collator.compare(a.name, b.name));
}

export type SkillFilter = 'all' | SourceGroup;

export function filterCounts(cards: readonly SkillCard[]): Record<SkillFilter, number> {
  const official = cards.filter((card) => card.sourceGroup === 'official').length;
  return { all: cards.length, official, user: cards.length - official };
}

/** The enabled and total counts of the subtitle: the summary's, else counted over the local rows. */
export function enabledCounts(summary: SidebarSkillsSummary | null, items: readonly SidebarSkillItem[]): { active: number; total: number } {
  if (summary) return { active: summary.active_count, total: summary.total };
  return { active: items.filter((item) => item.status !== 'disabled').length, total: items.length };
}

/** The hub rows after an update: an empty list does not replace rows that are shown. */
export function nextHubRows(current: readonly HubSkillRow[], incoming: readonly HubSkillRow[]): readonly HubSkillRow[] {
  return incoming.length === 0 && current.length > 0 ? current : incoming;
}

/** A returned item replaces the row of its name; the summary moves one count when its state changed. */
export function withUpdatedItem(items: readonly SidebarSkillItem[], summary: SidebarSkillsSummary | null, item: SidebarSkillItem):
  { items: readonly SidebarSkillItem[]; summary: SidebarSkillsSummary | null } {
  const at = items.findIndex((row) => row.name === item.name);
  if (at < 0) return { items, summary };
  const wasEnabled = items[at].status !== 'disabled';
  const isEnabled = item.status !== 'disabled';
  const next = items.slice();
  next[at] = item;
  if (!summary || wasEnabled === isEnabled) return { items: next, summary };
  const step = isEnabled ? 1 : -1;
  return {
    items: next,
    summary: { ...summary, active_count: Math.max(0, summary.active_count + step), disabled_count: Math.max(0, summary.disabled_count - step) },
  };
}

// The tree as the drawer walks it: the core's nodes, or a leaf without children.
export interface SkillFileNode {
  name: string;
  relative_path: string;
  kind: string;
  children?: SkillFileNode[] | null;
}

/** "SKILL.md" when the tree holds it, else the first file of a depth-first walk. */
export function initialSkillFile(tree: readonly SkillFileNode[]): string | null {
  let first: string | null = null;
  let skillMd = false;
  const walk = (nodes: readonly SkillFileNode[]) => {
    for (const node of nodes) {
      if (node.kind === 'file') {
        if (node.relative_path === 'SKILL.md') skillMd = true;
        first ??= node.relative_path;
      } else if (node.children) walk(node.children);
    }
  };
  walk(tree);
  return skillMd ? 'SKILL.md' : first;
}
