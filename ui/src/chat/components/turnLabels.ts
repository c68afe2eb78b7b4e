import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import type { ExecutionSummary } from '../progress/types';

/** "42s", "3m 05s", "1h 02m". */
export function formatElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ${String(seconds % 60).padStart(2, '0')}s`;
  return `${Math.floor(minutes / 60)}h ${String(minutes % 60).padStart(2, '0')}m`;
}

export interface TurnLabel {
  label: string;
  tooltip: string;
}

const usable = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;

/** The turn's label and tooltip, or null when the summary has no usable durations. */
export function formatTurnDuration(summary: Partial<ExecutionSummary> | undefined, lang: UiLanguage): TurnLabel | null {
  if (!summary) return null;
  const { activeDurationMs: active, waitingDurationMs: waiting, totalDurationMs: total } = summary;
  if (!usable(active) || !usable(waiting) || !usable(total)) return null;
  const vars = { active: formatElapsed(active), waiting: formatElapsed(waiting), total: formatElapsed(total) };
  return {
    label: t('chat.turn.label', lang, vars),
    tooltip: t(waiting > 0 ? 'chat.turn.tooltipWaiting' : 'chat.turn.tooltip', lang, vars),
  };
}

/** The active thinking time of a running turn: now less the start and every wait so far. */
export function activeElapsedMs(
  timing: { startedAt?: number | null; waitingDurationMs?: number; waitingStartedAt?: number | null },
  now: number,
): number | null {
  if (typeof timing.startedAt !== 'number') return null;
  const currentWait = typeof timing.waitingStartedAt === 'number' ? now - timing.waitingStartedAt : 0;
  return Math.max(0, now - timing.startedAt - (timing.waitingDurationMs ?? 0) - currentWait);
}
