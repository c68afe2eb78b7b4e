// The day's usage as the settings show it: the spend, the limit, the ratio
// text and the progress.
export interface UsageRecord {
  daily_spend?: unknown;
  daily_spend_limit?: unknown;
}

export interface UsageDisplay {
  dailySpend: number;
  dailySpendLimit: number | null;
  ratioLabel: string;
  progressValue: number | null;
}

function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim()) {
    const parsed = Number(value.trim());
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

/** Digits grouped by three with ","; the sign and decimals as the plain decimal text has them. */
export function groupedNumber(value: number): string {
  if (!Number.isFinite(value)) return '';
  const text = String(value);
  const match = /^(-?)(\d+)(.*)$/u.exec(text);
  if (!match) return text;
  const [, sign, whole, rest] = match;
  return sign + whole.replace(/\B(?=(\d{3})+(?!\d))/gu, ',') + rest;
}

export function toUsageDisplay(record: UsageRecord | null | undefined): UsageDisplay | null {
  if (!record || typeof record !== 'object') return null;
  const spend = numberOf(record.daily_spend);
  if (spend === null || spend < 0) return null;
  if (record.daily_spend_limit === null || record.daily_spend_limit === undefined) {
    return { dailySpend: spend, dailySpendLimit: null, ratioLabel: `${groupedNumber(spend)}/∞`, progressValue: null };
  }
  const parsedLimit = numberOf(record.daily_spend_limit);
  if (parsedLimit === null) return null;
  const limit = Math.max(0, parsedLimit);
  const progress = limit === 0 ? (spend > 0 ? 100 : 0) : Math.min(100, Math.max(0, (100 * spend) / limit));
  return { dailySpend: spend, dailySpendLimit: limit, ratioLabel: `${groupedNumber(spend)}/${groupedNumber(limit)}`, progressValue: progress };
}
