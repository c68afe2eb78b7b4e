// The sidebar's remembered width in logical pixels and its resize by drag.
import type { KeyValueStorage } from "./theme";

export const SIDEBAR_WIDTH_KEY = "ostrel.sidebar.width.v1";
export const SIDEBAR_MIN_WIDTH = 280;
export const SIDEBAR_MAX_WIDTH = 520;
export const SIDEBAR_DEFAULT_WIDTH = 300;
export const SIDEBAR_WIDE_WIDTH = 320;
/**
 * Below this window width (CSS pixels: a browser window, or the smallest desktop window at 150 % zoom or more)
 * the expanded sidebar lies over the chat column instead of narrowing it, and the page starts with it collapsed,
 * so the composer keeps its width. `layout.css` holds the same breakpoint.
 */
export const NARROW_LAYOUT_MAX_WIDTH = 720;

export const startsCollapsed = (windowWidth: number) => windowWidth > 0 && windowWidth < NARROW_LAYOUT_MAX_WIDTH;

export function clampSidebarWidth(width: number): number {
  if (!Number.isFinite(width)) return SIDEBAR_DEFAULT_WIDTH;
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

/** Whether the window started full screen or maximised; absent outside the shell. */
export type WindowIsWide = () => Promise<boolean>;

/** The width to start with: the stored one, else 300 (320 for a wide window). */
export async function initialSidebarWidth(storage: KeyValueStorage | null, windowIsWide?: WindowIsWide): Promise<number> {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(SIDEBAR_WIDTH_KEY) ?? null;
  } catch {
    stored = null;
  }
  const parsed = stored === null || stored.trim() === "" ? NaN : Number(stored);
  if (Number.isFinite(parsed)) return clampSidebarWidth(parsed);
  if (!windowIsWide) return SIDEBAR_DEFAULT_WIDTH;
  try {
    return (await windowIsWide()) ? SIDEBAR_WIDE_WIDTH : SIDEBAR_DEFAULT_WIDTH;
  } catch (error) {
    console.error("Failed to resolve default sidebar width from window state:", error);
    return SIDEBAR_DEFAULT_WIDTH;
  }
}

export function persistSidebarWidth(storage: KeyValueStorage | null, width: number): void {
  try {
    storage?.setItem(SIDEBAR_WIDTH_KEY, String(clampSidebarWidth(width)));
  } catch (error) {
    console.error("Failed to persist sidebar width:", error);
  }
}

/** The width while the handle is dragged from (startX, startWidth) to x. */
export function resizedSidebarWidth(startWidth: number, startX: number, x: number): number {
  return clampSidebarWidth(startWidth + (x - startX));
}
