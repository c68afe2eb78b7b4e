// The one-line memory summary of the Memories entry and drawer subtitle. With
// the memory status at hand, memory that stopped or skipped an update says
// so, why, and what brings it back (memoryNotice).
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { SidebarMemorySummary, SidebarSemanticMemoryStatus } from './memoryApi';
import { memoryNotice } from './memoryNotice';

export function memorySummaryText(
  summary: SidebarMemorySummary | null | undefined,
  lang: UiLanguage,
  status?: SidebarSemanticMemoryStatus | null,
): string {
  if (!summary) return `${t('memory.summary.rulesMissing', lang)} · ${t('memory.summary.off', lang)}`;
  const rules = t(summary.rules_ready ? 'memory.summary.rulesReady' : 'memory.summary.rulesMissing', lang);
  const notice = summary.memory_enabled && status?.setup_state === summary.setup_state ? memoryNotice(status, lang) : null;
  return `${rules} · ${notice ? notice.text : memoryPart(summary, lang)}`;
}

function memoryPart(summary: SidebarMemorySummary, lang: UiLanguage): string {
  if (!summary.memory_enabled) return t('memory.summary.off', lang);
  switch (summary.setup_state) {
    case 'rebuilding':
      return t('memory.summary.rebuilding', lang);
    case 'pending_setup':
      return t('memory.summary.settingUp', lang);
    case 'failed':
      return t('memory.summary.failed', lang);
  }
  if (summary.entry_count === 0) return t('memory.summary.ready', lang);
  return t('memory.summary.entries', lang, { n: summary.entry_count });
}
