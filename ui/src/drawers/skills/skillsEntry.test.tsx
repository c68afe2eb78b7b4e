// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { render } from '../../chat/components/testRender';
import { initialRefreshTokens } from '../refreshTokens';
import type { EntryInput } from '../workbenchEntry';
import { useSkillsEntry } from './skillsEntry';

function Probe({ invoke, skills, onEntry }: { invoke: Invoke; skills: number; onEntry: (e: EntryInput) => void }) {
  onEntry(useSkillsEntry({ invoke, inShell: true, uiLanguage: 'en', tokens: { ...initialRefreshTokens, skills }, runningRequests: 0 }));
  return null;
}

describe('the Skills entry', () => {
  it('shows the enabled count and badge from skill_list and reloads on the skills counter', async () => {
    let active = 1;
    const invoke = vi.fn(async () => ({ skills: [], summary: { total: 3, active_count: active, disabled_count: 3 - active } })) as unknown as Invoke;
    const seen: EntryInput[] = [];
    const view = render(<Probe invoke={invoke} skills={0} onEntry={(e) => seen.push(e)} />);
    await act(async () => {});
    expect(seen.at(-1)).toMatchObject({ kind: 'skills', summaryText: 'Enabled 1/3', badgeCount: 1, loading: false });
    active = 2;
    view.rerender(<Probe invoke={invoke} skills={1} onEntry={(e) => seen.push(e)} />);
    await act(async () => {});
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Enabled 2/3', badgeCount: 2 });
    expect(invoke).toHaveBeenCalledWith('skill_list');
    view.unmount();
  });
});
