// The shortcut that shows and hides the main window: read from the
// preferences, kept registered with the desktop shell while the provider
// lives, tried before it is saved, and its press handled.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Invoke, Listen } from '../bridge/bridge';
import { readThroughLoss } from '../bridge/connection';
import { onReconnect } from '../bridge/page';

export const SHORTCUT_EVENT = 'global-shortcut://pressed';
/** The shell's answer on a display without global shortcuts (Wayland). */
export const NO_GLOBAL_SHORTCUTS_TEXT = 'Global shortcuts are not available on this display';
const unavailable = (error: unknown) => String(error instanceof Error ? error.message : error).includes(NO_GLOBAL_SHORTCUTS_TEXT);

export interface GlobalShortcutContextValue {
  globalShortcut: string | null;
  saveShortcut(shortcut: string | null): Promise<void>;
  isInitializing: boolean;
  /** False once the shell said this display has no global shortcuts: the recorder hides, the stored value stays. */
  isAvailable: boolean;
}

const GlobalShortcutContext = createContext<GlobalShortcutContextValue | null>(null);

export function useGlobalShortcutContext(): GlobalShortcutContextValue {
  const value = useContext(GlobalShortcutContext);
  if (!value) throw new Error('useGlobalShortcutContext must be used within GlobalShortcutProvider');
  return value;
}

/** The press: a visible, focused main window that is not minimised goes down, anything else comes forward. */
export async function handleShortcutPress(invoke: Invoke, log: { error(...args: unknown[]): void } = console): Promise<void> {
  try {
    const [visible, focused, minimized] = await Promise.all([
      invoke<boolean>('plugin:window|is_visible', { label: 'main' }),
      invoke<boolean>('plugin:window|is_focused', { label: 'main' }),
      invoke<boolean>('plugin:window|is_minimized', { label: 'main' }),
    ]);
    if (visible && focused && !minimized) {
      await invoke('plugin:window|minimize', { label: 'main' });
      return;
    }
    await invoke('force_unminimize_window').catch((error) => log.error('Failed to force unminimize:', error));
  } catch (error) {
    log.error('Error handling global shortcut:', error);
  }
}

const register = (invoke: Invoke, shortcut: string) => invoke('plugin:global-shortcut|register', { shortcuts: [shortcut] });
const unregister = (invoke: Invoke, shortcut: string) => invoke('plugin:global-shortcut|unregister', { shortcuts: [shortcut] });
const isRegistered = (invoke: Invoke, shortcut: string) => invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut });

export function GlobalShortcutProvider({ invoke, listen, children }: { invoke?: Invoke; listen?: Listen; children: ReactNode }) {
  const [globalShortcut, setGlobalShortcut] = useState<string | null>(null);
  const [isInitializing, setInitializing] = useState(true);
  const [isAvailable, setAvailable] = useState(true);
  const registered = useRef<string | null>(null);

  useEffect(() => {
    if (!invoke) return setInitializing(false);
    let current = true;
    readThroughLoss(onReconnect, () => invoke<{ global_shortcut?: string | null } | null>('get_user_preferences'))
      .then((preferences) => current && setGlobalShortcut(preferences?.global_shortcut?.trim() || null))
      .catch((error) => console.error('Failed to load global shortcut from preferences:', error))
      .finally(() => current && setInitializing(false));
    return () => void (current = false);
  }, [invoke]);

  // Presses of the registered shortcut arrive as events; the release is ignored.
  useEffect(() => {
    if (!invoke || !listen) return;
    let stop: (() => void) | null = null;
    let gone = false;
    listen<{ shortcut?: string; state?: string }>(SHORTCUT_EVENT, (payload) => {
      if (payload?.state === 'Released' || payload?.shortcut !== registered.current) return;
      void handleShortcutPress(invoke);
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)), () => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, [invoke, listen]);

  useEffect(() => {
    if (!invoke || isInitializing) return;
    void (async () => {
      const held = registered.current;
      if (held && held !== globalShortcut) {
        registered.current = null;
        await unregister(invoke, held).catch((error) => console.error(`Failed to unregister shortcut ${held}:`, error));
      }
      if (!globalShortcut || registered.current === globalShortcut) return;
      try {
        if (await isRegistered(invoke, globalShortcut)) await unregister(invoke, globalShortcut);
        await register(invoke, globalShortcut);
        registered.current = globalShortcut;
      } catch (error) {
        if (unavailable(error)) setAvailable(false);
        console.error(`Failed to register shortcut ${globalShortcut}:`, error);
      }
    })();
  }, [invoke, globalShortcut, isInitializing]);
  useEffect(
    () => () => {
      const held = registered.current;
      if (invoke && held) void unregister(invoke, held).catch((error) => console.error('Failed to unregister shortcut on cleanup:', error));
    },
    [invoke],
  );

  const saveShortcut = useCallback(
    async (shortcut: string | null) => {
      if (!invoke || shortcut === globalShortcut) return;
      if (shortcut) {
        // A trial registration: a shortcut another program holds fails here and nothing is saved.
        try {
          if (await isRegistered(invoke, shortcut)) await unregister(invoke, shortcut);
          await register(invoke, shortcut);
          await unregister(invoke, shortcut);
        } catch (error) {
          if (unavailable(error)) setAvailable(false);
          console.error('Shortcut conflict:', error);
          throw error;
        }
      }
      try {
        await invoke('save_global_shortcut', { shortcut });
      } catch (error) {
        console.error('Failed to save shortcut:', error);
        throw error;
      }
      setGlobalShortcut(shortcut);
    },
    [invoke, globalShortcut],
  );

  const value = useMemo(
    () => ({ globalShortcut, saveShortcut, isInitializing, isAvailable }),
    [globalShortcut, saveShortcut, isInitializing, isAvailable],
  );
  return <GlobalShortcutContext.Provider value={value}>{children}</GlobalShortcutContext.Provider>;
}
