// A sidebar entry as shown: computed from its summary, never stored.
import type { DrawerKind } from './drawerKinds';

export interface WorkbenchEntry {
  kind: DrawerKind;
  label: string;
  summaryText: string;
  badgeCount: number | null;
  badgeText: string | null;
  loading: boolean;
  titleText: string;
  hasIssueDot: boolean;
}

/** A badge count that is not a finite number above zero gives no badge; others are rounded. */
export function badgeCountOf(count: number | null | undefined): number | null {
  if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) return null;
  const rounded = Math.round(count);
  return rounded > 0 ? rounded : null;
}

export function badgeTextOf(count: number | null): string | null {
  if (count === null) return null;
  return count > 9 ? '9+' : String(count);
}

export interface EntryInput {
  kind: DrawerKind;
  label: string;
  summaryText: string;
  badgeCount?: number | null;
  loading?: boolean;
  hasIssueDot?: boolean;
}

/** While its loader runs the entry reads "Loading..." (given as `loadingText`) and has no badge. */
export function workbenchEntry(input: EntryInput, loadingText: string): WorkbenchEntry {
  const loading = input.loading ?? false;
  const summaryText = loading ? loadingText : input.summaryText;
  const badgeCount = loading ? null : badgeCountOf(input.badgeCount);
  return {
    kind: input.kind,
    label: input.label,
    summaryText,
    badgeCount,
    badgeText: badgeTextOf(badgeCount),
    loading,
    titleText: `${input.label} · ${summaryText}`,
    hasIssueDot: (input.kind === 'mcp' || input.kind === 'memory') && (input.hasIssueDot ?? false),
  };
}
