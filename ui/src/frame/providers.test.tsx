// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '../chat/components/testRender';
import { OstrelThemeProvider, useOstrelTheme } from './providers';
import type { ThemeMode } from './theme';

// A system colour preference the test can change.
function stubSystemPreference(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, run: () => void) => listeners.add(run),
    removeEventListener: (_: string, run: () => void) => listeners.delete(run),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    set(next: boolean) {
      query.matches = next;
      act(() => listeners.forEach((run) => run()));
    },
  };
}

let pick: (mode: ThemeMode) => void = () => {};
function Probe() {
  const { themeMode, resolvedTheme, setThemeMode } = useOstrelTheme();
  pick = setThemeMode;
  return <span>{`${themeMode}/${resolvedTheme}`}</span>;
}

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('colour mode provider', () => {
  it('finds the current system preference when switched back to System', () => {
    const system = stubSystemPreference(false);
    localStorage.setItem('ostrel.theme.mode', 'dark');
    const view = render(
      <OstrelThemeProvider>
        <Probe />
      </OstrelThemeProvider>,
    );
    expect(view.container.textContent).toBe('dark/dark');
    system.set(true);
    act(() => pick('light'));
    expect([view.container.textContent, document.documentElement.dataset.theme]).toEqual(['light/light', 'light']);
    act(() => pick('system'));
    expect([view.container.textContent, document.documentElement.dataset.theme]).toEqual(['system/dark', 'dark']);
    system.set(false);
    expect(view.container.textContent).toBe('system/light');
    expect(localStorage.getItem('ostrel.theme.mode')).toBe('system');
    view.unmount();
  });
});
