// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { render } from '../../chat/components/testRender';
import { initialRefreshTokens } from '../refreshTokens';
import type { EntryInput } from '../workbenchEntry';
import { useSkillsEntry } from './skillsEntry';

interface ProbeProps {
  invoke: Invoke;
  skills: number;
  reported?: { total: number; active_count: number; disabled_count: number } | null;
  onEntry: (e: EntryInput) => void;
}

function Probe({ invoke, skills, reported, onEntry }: ProbeProps) {
  onEntry(useSkillsEntry({
    invoke, inShell: true, uiLanguage: 'en', tokens: { ...initialRefreshTokens, skills }, runningRequests: 0, reportedSkillsSummary: reported,
  }));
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

  it('takes the summary the drawer reports over a skill_list still in flight', async () => {
    let release!: (reply: unknown) => void;
    const invoke = vi.fn(() => new Promise((resolve) => (release = resolve))) as unknown as Invoke;
    const seen: EntryInput[] = [];
    const view = render(<Probe invoke={invoke} skills={0} onEntry={(e) => seen.push(e)} />);
    await act(async () => {});
    view.rerender(<Probe invoke={invoke} skills={0} reported={{ total: 5, active_count: 4, disabled_count: 1 }} onEntry={(e) => seen.push(e)} />);
    await act(async () => release({ skills: [], summary: { total: 3, active_count: 1, disabled_count: 2 } }));
    expect(seen.at(-1)).toMatchObject({ summaryText: 'Enabled 4/5', badgeCount: 4, loading: false });
    view.unmount();
  });
});
