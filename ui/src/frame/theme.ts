// The colour mode: "system", "light" or "dark", kept in local storage; the
// resolved mode is set on the document root as the class "dark" and the
// attribute data-theme.

export type ThemeMode = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "ostrel.theme.mode";

/** The part of web storage the frame uses (a double in tests). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readThemeMode(storage: KeyValueStorage | null): ThemeMode {
  try {
    const stored = storage?.getItem(THEME_STORAGE_KEY);
    return stored === "light" || stored === "dark" || stored === "system" ? stored : "system";
  } catch {
    return "system";
  }
}

export function persistThemeMode(storage: KeyValueStorage | null, mode: ThemeMode): void {
  try {
    storage?.setItem(THEME_STORAGE_KEY, mode);
  } catch (error) {
    console.error("Failed to persist theme mode:", error);
  }
}

export function resolveTheme(mode: ThemeMode, systemPrefersDark: boolean): ResolvedTheme {
  if (mode === "system") return systemPrefersDark ? "dark" : "light";
  return mode;
}

export interface ThemeTarget {
  classList: { toggle(name: string, force?: boolean): unknown };
  setAttribute(name: string, value: string): void;
}

export function applyResolvedTheme(root: ThemeTarget, theme: ResolvedTheme): void {
  root.classList.toggle("dark", theme === "dark");
  root.setAttribute("data-theme", theme);
}
