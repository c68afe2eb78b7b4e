// Refresh counters of the sidebar: a drawer or a finished tool call asks for
// some summaries to be loaded again by bumping their counters.
export const REFRESH_KEYS = ['skills', 'mcp', 'memory', 'automation', 'outputs', 'system', 'mentions', 'sessions'] as const;
export type RefreshKey = (typeof REFRESH_KEYS)[number];
export type RefreshTargets = Partial<Record<RefreshKey, boolean>>;
export type SidebarRefreshTokens = Readonly<Record<RefreshKey, number>>;

export const initialRefreshTokens: SidebarRefreshTokens = Object.freeze(
  Object.fromEntries(REFRESH_KEYS.map((key) => [key, 0])) as Record<RefreshKey, number>,
);

/**
 * Bumps the counter of every key set in `targets`, or of all keys without
 * targets; a record whose counters did not change is returned as it is.
 */
export function refreshSidebarSummaries(tokens: SidebarRefreshTokens, targets?: RefreshTargets): SidebarRefreshTokens {
  const keys = targets ? REFRESH_KEYS.filter((key) => targets[key] === true) : REFRESH_KEYS;
  if (keys.length === 0) return tokens;
  const next = { ...tokens };
  for (const key of keys) next[key] += 1;
  return next;
}

/** The union of several targets records. */
export function unionTargets(...all: RefreshTargets[]): RefreshTargets {
  const union: RefreshTargets = {};
  for (const targets of all) for (const key of REFRESH_KEYS) if (targets[key]) union[key] = true;
  return union;
}
