// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { render } from '../chat/components/testRender';
import { until } from '../frame/fakeCore';
import { GlobalShortcutProvider, useGlobalShortcutContext, type GlobalShortcutContextValue } from './GlobalShortcutProvider';

// The shell's registrations and the preferences file, as the core keeps them; "Ctrl+X" is held by another program.
function shell(stored: string | null) {
  const registered = new Set<string>();
  const calls: string[] = [];
  let saved = stored;
  const invoke = async (command: string, args?: Record<string, unknown>) => {
    const shortcut = (args?.shortcuts as string[] | undefined)?.[0] ?? (args?.shortcut as string | undefined);
    calls.push(`${command.replace('plugin:global-shortcut|', '')} ${shortcut ?? ''}`.trim());
    switch (command) {
      case 'get_user_preferences': return { global_shortcut: saved };
      case 'save_global_shortcut': saved = (args?.shortcut as string | null) ?? null; return null;
      case 'plugin:global-shortcut|is_registered': return registered.has(shortcut!);
      case 'plugin:global-shortcut|register':
        if (shortcut === 'Ctrl+X') throw new Error('Ctrl+X is held by another application');
        registered.add(shortcut!);
        return null;
      case 'plugin:global-shortcut|unregister': registered.delete(shortcut!); return null;
      default: return null;
    }
  };
  return { invoke, registered, calls, saved: () => saved };
}

function mount(core: ReturnType<typeof shell>) {
  let context: GlobalShortcutContextValue | null = null;
  const Probe = () => ((context = useGlobalShortcutContext()), null);
  const view = render(<GlobalShortcutProvider invoke={core.invoke as never}><Probe /></GlobalShortcutProvider>);
  return { view, context: () => context! };
}

describe('the global shortcut provider', () => {
  it('registers the stored shortcut, swaps it for a saved one, and keeps it when the trial fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const core = shell('Shift+A');
    const { view, context } = mount(core);
    await until(() => core.registered.has('Shift+A'), 'the stored shortcut registered');
    expect(context().isInitializing).toBe(false);

    await act(async () => context().saveShortcut('Alt+K'));
    await until(() => core.registered.has('Alt+K') && !core.registered.has('Shift+A'), 'the new shortcut alone');
    expect(core.saved()).toBe('Alt+K');

    await act(async () => expect(context().saveShortcut('Ctrl+X')).rejects.toThrow('held by another application'));
    expect([core.saved(), context().globalShortcut, [...core.registered]]).toEqual(['Alt+K', 'Alt+K', ['Alt+K']]);
    expect(errors).toHaveBeenCalledWith('Shortcut conflict:', expect.any(Error));

    await act(async () => context().saveShortcut(null));
    await until(() => core.registered.size === 0, 'nothing registered');
    expect(core.saved()).toBeNull();
    view.unmount();
    errors.mockRestore();
  });

  it('gives up on a display without global shortcuts and keeps the stored one', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const core = shell('Shift+A');
    const invoke = async (command: string, args?: Record<string, unknown>) => {
      if (command === 'plugin:global-shortcut|register') throw new Error('Global shortcuts are not available on this display');
      return core.invoke(command, args);
    };
    let context: GlobalShortcutContextValue | null = null;
    const Probe = () => ((context = useGlobalShortcutContext()), null);
    const view = render(<GlobalShortcutProvider invoke={invoke as never}><Probe /></GlobalShortcutProvider>);
    await until(() => context!.isAvailable === false, 'the shortcuts given up');
    expect([context!.globalShortcut, core.saved()]).toEqual(['Shift+A', 'Shift+A']);
    view.unmount();
    errors.mockRestore();
  });

  it('fails outside the provider with its name', () => {
    const Probe = () => (useGlobalShortcutContext(), null);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useGlobalShortcutContext must be used within GlobalShortcutProvider');
    errors.mockRestore();
  });
});
