// The frame's contexts: colour mode, sidebar and language, chat title.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { normalizeUiLanguage, type UiLanguage } from "./language";
import { applyResolvedTheme, persistThemeMode, readThemeMode, resolveTheme, type ResolvedTheme, type ThemeMode } from "./theme";
import { startsCollapsed } from "./sidebarWidth";

const pageStorage = () => (typeof localStorage === "undefined" ? null : localStorage);

interface ThemeValue {
  themeMode: ThemeMode;
  resolvedTheme: ResolvedTheme;
  setThemeMode: (mode: ThemeMode) => void;
}
const ThemeContext = createContext<ThemeValue | null>(null);

export function OstrelThemeProvider({ children }: { children: ReactNode }) {
  const [themeMode, setMode] = useState<ThemeMode>(() => readThemeMode(pageStorage()));
  const [query] = useState(() =>
    typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null,
  );
  const [prefersDark, setPrefersDark] = useState(() => query?.matches ?? false);
  // Followed in every mode, so that going back to "system" finds the current preference.
  useEffect(() => {
    if (!query) return;
    const follow = () => setPrefersDark(query.matches);
    follow();
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [query]);
  const resolvedTheme = resolveTheme(themeMode, prefersDark);
  useEffect(() => applyResolvedTheme(document.documentElement, resolvedTheme), [resolvedTheme]);
  const setThemeMode = useCallback((mode: ThemeMode) => {
    setMode(mode);
    persistThemeMode(pageStorage(), mode);
  }, []);
  const value = useMemo(() => ({ themeMode, resolvedTheme, setThemeMode }), [themeMode, resolvedTheme, setThemeMode]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useOstrelTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useOstrelTheme must be used within OstrelThemeProvider");
  return value;
}

interface SidebarValue {
  isSidebarCollapsed: boolean;
  handleSidebarCollapseToggle: () => void;
  sidebarWidth: number;
  setSidebarWidth: (width: number) => void;
  registerNewSession: (action: (() => void) | null) => void;
  newSession: () => void;
  uiLanguage: UiLanguage;
  setUiLanguage: (language: UiLanguage) => void;
}
const SidebarContext = createContext<SidebarValue | null>(null);

export function SidebarCollapseProvider({ children }: { children: ReactNode }) {
  const [isSidebarCollapsed, setCollapsed] = useState(() => typeof window !== "undefined" && startsCollapsed(window.innerWidth));
  const [sidebarWidth, setSidebarWidth] = useState(300);
  const [uiLanguage, setUiLanguage] = useState<UiLanguage>(() =>
    normalizeUiLanguage(typeof navigator === "undefined" ? "" : navigator.language),
  );
  const newSessionAction = useRef<(() => void) | null>(null);
  const value = useMemo<SidebarValue>(
    () => ({
      isSidebarCollapsed,
      handleSidebarCollapseToggle: () => setCollapsed((collapsed) => !collapsed),
      sidebarWidth,
      setSidebarWidth,
      registerNewSession: (action) => {
        newSessionAction.current = action;
      },
      newSession: () => newSessionAction.current?.(),
      uiLanguage,
      setUiLanguage,
    }),
    [isSidebarCollapsed, sidebarWidth, uiLanguage],
  );
  return <SidebarContext.Provider value={value}>{children}</SidebarContext.Provider>;
}

export function useSidebarCollapse(): SidebarValue {
  const value = useContext(SidebarContext);
  if (!value) throw new Error("useSidebarCollapse must be used within SidebarCollapseProvider");
  return value;
}

interface TitleValue {
  title: string;
  setTitle: (title: string) => void;
  sessionId: string | null;
  setSessionId: (id: string | null) => void;
}
const TitleContext = createContext<TitleValue | null>(null);

export function ChatTitleBarProvider({ children }: { children: ReactNode }) {
  const [title, setTitle] = useState("");
  const [sessionId, setId] = useState<string | null>(null);
  const setSessionId = useCallback((id: string | null) => setId(id?.trim() ? id.trim() : null), []);
  const value = useMemo(() => ({ title, setTitle, sessionId, setSessionId }), [title, sessionId, setSessionId]);
  return <TitleContext.Provider value={value}>{children}</TitleContext.Provider>;
}

export function useChatTitleBar(): TitleValue {
  const value = useContext(TitleContext);
  if (!value) throw new Error("useChatTitleBar must be used within ChatTitleBarProvider");
  return value;
}
