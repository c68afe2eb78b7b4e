// The workbench drawers, in the one order the entries, icons and labels use.
export const DRAWER_KINDS = ['skills', 'mcp', 'memory', 'automation', 'outputs'] as const;
export type DrawerKind = (typeof DRAWER_KINDS)[number];

/** The active drawer after a click on `kind`'s entry: it opens, or closes when it is the open one. */
export function toggledDrawer(active: DrawerKind | null, kind: DrawerKind): DrawerKind | null {
  return active === kind ? null : kind;
}
