// The Skills entry: "Enabled <active>/<total>" from `skill_list`, loaded on
// start and whenever the skills counter changes; the badge is the enabled count.
import { useEffect, useMemo, useRef, useState } from 'react';
import { pageConnection } from '../../bridge/page';
import { t } from '../../i18n/catalogue';
import type { EntryContext } from '../entryContext';
import { createSequencedLoader, type SequencedLoader } from '../sequencedLoader';
import type { EntryInput } from '../workbenchEntry';
import type { SidebarSkillsSummary } from './skillCards';
import { createSkillsApi } from './skillsApi';

/** The commands the entry and its drawer's listing call. */
export const SKILLS_COMMANDS = ['skill_list', 'get_control_plane_snapshot'] as const;

const sameSummary = (a: SidebarSkillsSummary | null, b: SidebarSkillsSummary) =>
  a !== null && a.total === b.total && a.active_count === b.active_count && a.disabled_count === b.disabled_count;

export function useSkillsEntry({ invoke, inShell, uiLanguage, tokens, reportedSkillsSummary, connection = pageConnection }: EntryContext): EntryInput {
  const [summary, setSummary] = useState<SidebarSkillsSummary | null>(null);
  const [loading, setLoading] = useState(inShell);
  const loader = useRef<SequencedLoader | null>(null);
  // Counts the drawer's reports: a listing that started before the newest one does not apply.
  const reports = useRef(0);
  useEffect(() => {
    const api = createSkillsApi(invoke, () => inShell);
    const created = createSequencedLoader({
      load: () => {
        const before = reports.current;
        return api.listSkills().then((response) => ({ summary: response.summary, before }));
      },
      apply: ({ summary: next, before }: { summary: SidebarSkillsSummary; before: number }) => {
        if (before === reports.current) setSummary((current) => (sameSummary(current, next) ? current : next));
      },
      setLoading,
      failureText: 'Failed to load sidebar skills:',
      connection,
    });
    loader.current = created;
    return () => created.stop();
  }, [invoke, inShell, connection]);
  useEffect(() => {
    if (inShell) void loader.current?.run();
  }, [invoke, inShell, tokens.skills]);
  useEffect(() => {
    if (!reportedSkillsSummary) return;
    reports.current++;
    setSummary((current) => (sameSummary(current, reportedSkillsSummary) ? current : reportedSkillsSummary));
  }, [reportedSkillsSummary]);
  return useMemo(
    () => ({
      kind: 'skills',
      label: t('drawers.label.skills', uiLanguage),
      summaryText: t('drawers.summary.enabled', uiLanguage, { active: summary?.active_count ?? 0, total: summary?.total ?? 0 }),
      badgeCount: summary?.active_count ?? null,
      loading,
    }),
    [summary, loading, uiLanguage],
  );
}
