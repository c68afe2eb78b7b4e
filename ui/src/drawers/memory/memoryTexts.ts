// The texts of the Memories drawer that depend on the memory state.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/memoryDrawer';
import type { UiLanguage } from '../../i18n/types';
import type { GlobalRulesDocument, SidebarMemorySummary, SidebarSemanticMemoryStatus } from './memoryApi';

type Status = SidebarSemanticMemoryStatus | null | undefined;

/** Memory is off without a status, when it is not enabled, or in the state "disabled". */
export function memoryIsOff(status: Status): boolean {
  return !status || !status.enabled || status.setup_state === 'disabled';
}

/** The status's count, else the summary's, else 0. */
export function memoryEntryCount(status: Status, summary: SidebarMemorySummary | null | undefined): number {
  return status?.entry_count ?? summary?.entry_count ?? 0;
}

export function memoryStatusText(status: Status, lang: UiLanguage): string {
  if (memoryIsOff(status)) return t('memory.status.notEnabled', lang);
  switch (status!.setup_state) {
    case 'rebuilding':
      return t('memory.status.rebuilding', lang);
    case 'pending_setup':
      return t('memory.status.settingUp', lang);
    case 'failed':
      return t('memory.status.unavailable', lang);
  }
  return status!.entry_count <= 0 ? t('memory.status.readyAwaiting', lang) : t('memory.status.enabled', lang);
}

export function itemCountText(count: number, lang: UiLanguage): string {
  return t('memory.items', lang, { n: Math.max(0, Math.round(count)) });
}

const LOCALES: Record<UiLanguage, string> = { zh: 'zh-CN', en: 'en-US', ja: 'ja-JP' };

/** A time as the local date and time in the interface's locale, or "Not yet". */
export function memoryDateText(value: string | null | undefined, lang: UiLanguage): string {
  const time = value ? Date.parse(value) : Number.NaN;
  if (!Number.isFinite(time)) return t('memory.notYet', lang);
  return new Date(time).toLocaleString(LOCALES[lang]);
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function sizeText(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value >= 10 || unit === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}

/** The lead and help lines of the memory section; "paused" is memory on whose last update or recall did not go through. */
export function memoryLeadTexts(status: Status, count: number, lang: UiLanguage): { lead: string; help: string } {
  const key = memoryIsOff(status)
    ? 'off'
    : status!.setup_state === 'pending_setup'
      ? 'pending'
      : status!.setup_state === 'failed'
        ? 'failed'
        : status!.setup_state === 'ready' && status!.last_error
          ? 'paused'
          : count > 0
            ? 'carrying'
            : 'ready';
  return { lead: t(`memory.lead.${key}`, lang), help: t(`memory.help.${key}`, lang) };
}

export function statusFigureDetail(status: Status, count: number, lang: UiLanguage): string {
  if (!memoryIsOff(status)) return t('memory.figure.status.enabled', lang);
  return t(count > 0 ? 'memory.figure.status.offWithEntries' : 'memory.figure.status.off', lang);
}

export function itemsFigureDetail(count: number, lang: UiLanguage): string {
  return t(count > 0 ? 'memory.figure.items.withEntries' : 'memory.figure.items.none', lang);
}

export function figuresNote(count: number, lang: UiLanguage): string {
  return t(count > 0 ? 'memory.note.withEntries' : 'memory.note.none', lang);
}

/** "Rebuild Index" needs memory on and no rebuild running. */
export function canRebuild(status: Status, rebuilding: boolean): boolean {
  return !memoryIsOff(status) && !rebuilding;
}

/** "Clear Indexed Memory" needs indexed entries and no clearing running, whether memory is on or not. */
export function canClear(count: number, clearing: boolean): boolean {
  return count > 0 && !clearing;
}

/** The summary after a memory action: the status's fields copied, built from the rules document when there was none. */
export function summaryWithStatus(
  summary: SidebarMemorySummary | null,
  status: SidebarSemanticMemoryStatus,
  rules: GlobalRulesDocument | null,
): SidebarMemorySummary {
  return {
    rules_ready: summary?.rules_ready ?? rules?.exists ?? false,
    memory_enabled: status.enabled,
    setup_state: status.setup_state,
    entry_count: status.entry_count,
  };
}

/** The summary after saving the rules: `rules_ready` follows the document, built from the memory status when there was none. */
export function summaryWithRules(
  summary: SidebarMemorySummary | null,
  rules: GlobalRulesDocument,
  status: SidebarSemanticMemoryStatus | null,
): SidebarMemorySummary {
  const base = summary ?? {
    rules_ready: false,
    memory_enabled: status?.enabled ?? false,
    setup_state: status?.setup_state ?? 'disabled',
    entry_count: status?.entry_count ?? 0,
  };
  return { ...base, rules_ready: rules.exists };
}

/** Unsaved changes: the trimmed draft differs from the trimmed content last loaded or saved. */
export function hasUnsavedChanges(draft: string, savedContent: string): boolean {
  return draft.trim() !== savedContent.trim();
}

/** The draft after a load: the new content, unless the user has unsaved edits. */
export function draftAfterLoad(draft: string, savedContent: string, loadedContent: string): string {
  if (hasUnsavedChanges(draft, savedContent)) return draft;
  return draft === loadedContent ? draft : loadedContent;
}
