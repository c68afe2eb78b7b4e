import type { ContextUsageSnapshot } from '../chat/progress/types';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';

/** The fields of a session's context usage snapshot the ring reads. */
export type ContextUsageReading = Pick<
  ContextUsageSnapshot,
  | 'usagePct'
  | 'displayUsagePct'
  | 'budgetTokens'
  | 'triggerTokens'
  | 'estimatedTokensBefore'
  | 'estimatedTokensAfter'
  | 'estimatedTotalTokensBefore'
  | 'estimatedTotalTokensAfter'
  | 'autocompactTriggered'
  | 'autocompactStatus'
  | 'totalPromptOverBudget'
>;

export type RingTone = 'muted' | 'warning' | 'info' | 'success';

export interface ContextRingView {
  percentage: number;
  dotTone: RingTone;
  ringTone: RingTone;
  label: string;
  detail: string | null;
  tooltip: string;
}

const shrank = (before: number, after: number) => before > 0 && after > 0 && after < before;

export function contextRingView(snapshot: ContextUsageReading | null, lang: UiLanguage): ContextRingView {
  if (!snapshot) {
    const label = t('composer.ring.healthy', lang);
    return { percentage: 0, dotTone: 'muted', ringTone: 'muted', label, detail: null, tooltip: t('composer.ring.tooltip', lang, { pct: 0, label }) };
  }
  const s = snapshot;
  const optimized =
    (s.autocompactTriggered && (s.autocompactStatus === 'success' || s.autocompactStatus === 'fallback')) ||
    (shrank(s.estimatedTokensBefore, s.estimatedTokensAfter) && shrank(s.estimatedTotalTokensBefore, s.estimatedTotalTokensAfter));
  const used = optimized
    ? s.estimatedTotalTokensAfter || s.estimatedTokensAfter
    : s.estimatedTotalTokensBefore || s.estimatedTokensBefore;
  const raw = used > 0 && s.budgetTokens > 0 ? (used / s.budgetTokens) * 100 : s.usagePct ?? s.displayUsagePct ?? 0;
  const percentage = Math.min(100, Math.max(0, Math.round(raw)));
  const triggerPct = s.triggerTokens > 0 && s.budgetTokens > 0 ? Math.round((s.triggerTokens / s.budgetTokens) * 100) : null;
  const nearThreshold = triggerPct ?? 90;
  const nearLimit = percentage >= nearThreshold;
  const approaching = percentage >= nearThreshold - 20;

  let dotTone: RingTone = 'success';
  let ringTone: RingTone = 'success';
  if (s.totalPromptOverBudget || nearLimit) dotTone = ringTone = 'warning';
  else if (approaching) [dotTone, ringTone] = ['info', 'warning'];

  let labelKey = 'composer.ring.healthy';
  let detail: string | null = null;
  if (s.totalPromptOverBudget) {
    labelKey = 'composer.ring.overBudget';
    detail = t('composer.ring.detail.overBudget', lang);
  } else if (optimized) {
    labelKey = nearLimit ? 'composer.ring.optimizedNearLimit' : 'composer.ring.optimized';
    detail = t('composer.ring.detail.optimized', lang);
  } else if (nearLimit) {
    labelKey = 'composer.ring.nearLimit';
    detail = triggerPct !== null
      ? t('composer.ring.detail.nearLimitAt', lang, { pct: triggerPct })
      : t('composer.ring.detail.nearLimit', lang);
  } else if (approaching) {
    labelKey = 'composer.ring.approaching';
    detail = triggerPct !== null ? t('composer.ring.detail.approaching', lang, { pct: triggerPct }) : null;
  }
  const label = t(labelKey, lang);
  const head = t('composer.ring.tooltip', lang, { pct: percentage, label });
  return { percentage, dotTone, ringTone, label, detail, tooltip: detail ? `${head}\n${detail}` : head };
}
