import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { ProviderTokens } from '../store/records';

/** The token usage the tooltip reads; any count may be missing. */
export interface SessionWithUsage {
  usage?: { providerTokens?: Partial<ProviderTokens> | null } | null;
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : 0);

/** 950, 1k, 1.5k, 2.3m. */
export function compactCount(value: number): string {
  const n = Math.round(value);
  const scaled = (divisor: number, suffix: string) => {
    const v = n / divisor;
    return `${Number.isInteger(v) ? v : v.toFixed(1)}${suffix}`;
  };
  if (n >= 1_000_000) return scaled(1_000_000, 'm');
  if (n >= 1000) return scaled(1000, 'k');
  return String(n);
}

/** The tooltip text of a conversation's token usage; empty when the session has none. */
export function formatSessionUsageSummary(session: SessionWithUsage, lang: UiLanguage): string {
  const usage = session.usage?.providerTokens;
  if (!usage) return '';
  const input = count(usage.input);
  const output = count(usage.output);
  const cacheRead = count(usage.cacheReadInput);
  const cacheWrite = count(usage.cacheCreationInput);
  if (input + output + cacheRead + cacheWrite === 0) return t('chat.usage.unavailable', lang);
  const line = (label: string, value: number, indent = '  ') => `${indent}${label}: ${compactCount(value)}`;
  const lines = [line(t('chat.usage.total', lang), input + output + cacheRead + cacheWrite, ''), line('Input', input), line('Output', output)];
  if (cacheRead > 0) lines.push(line('Cache Read', cacheRead));
  if (cacheWrite > 0) lines.push(line('Cache Write', cacheWrite));
  if (cacheRead > 0) {
    const pct = Math.round((cacheRead / (input + cacheRead + cacheWrite)) * 100);
    if (pct >= 1) lines.push(`  ${t('chat.usage.cacheHitRate', lang)}: ${pct}%`);
  }
  return lines.join('\n');
}
