import { UI_LANGUAGE_LOCALES, type UiLanguage } from '../frame/language';
import type { SessionRuntimeEntry } from '../chat/runtime/types';
import type { SessionSummary } from '../chat/store/records';
import { isPlaceholderTitle } from '../chat/store/titles';
import { t } from '../i18n/catalogue';

export const PAGE_SIZE = 10;
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

export interface ListSections {
  starred: SessionSummary[];
  others: SessionSummary[];
  total: number; // matching sessions
  shown: number; // visible sessions, the current one included
  hasMore: boolean;
}

// Starred matches first, then the others, each in store order; the first `visible`
// are shown, and the current session always.
export function listSections(
  summaries: SessionSummary[],
  search: string,
  lang: UiLanguage,
  visible: number,
  currentId: string | null,
): ListSections {
  const locale = UI_LANGUAGE_LOCALES[lang];
  const query = search.trim().toLocaleLowerCase(locale);
  const matching = summaries.filter((s) => s.title.toLocaleLowerCase(locale).includes(query));
  const ordered = [...matching.filter((s) => s.starred), ...matching.filter((s) => !s.starred)];
  const kept = new Set(ordered.slice(0, visible).map((s) => s.id));
  if (currentId && ordered.some((s) => s.id === currentId)) kept.add(currentId);
  const shownList = ordered.filter((s) => kept.has(s.id));
  return {
    starred: shownList.filter((s) => s.starred),
    others: shownList.filter((s) => !s.starred),
    total: ordered.length,
    shown: Math.min(visible, ordered.length),
    hasMore: visible < ordered.length,
  };
}

export function nextVisibleCount(visible: number, total: number): number {
  return Math.min(visible + PAGE_SIZE, total);
}

export function shownTitle(title: string, lang: UiLanguage): string {
  return isPlaceholderTitle(title) ? t('sessions.newTask', lang) : title;
}

export function sessionAge(updatedAt: number, now: number, lang: UiLanguage): string {
  const age = Math.max(0, now - updatedAt);
  if (age < MINUTE) return t('sessions.age.justNow', lang);
  if (age < HOUR) return t('sessions.age.minutes', lang, { n: Math.floor(age / MINUTE) });
  if (age < DAY) return t('sessions.age.hours', lang, { n: Math.floor(age / HOUR) });
  if (age < WEEK) return t('sessions.age.days', lang, { n: Math.floor(age / DAY) });
  return new Date(updatedAt).toLocaleDateString(UI_LANGUAGE_LOCALES[lang], { month: 'short', day: 'numeric' });
}

export function sessionBadges(entry: SessionRuntimeEntry | undefined, approvalPending: boolean, lang: UiLanguage) {
  const badges: string[] = [];
  if (entry?.runningRequestId) badges.push(t('sessions.badge.running', lang));
  if (entry?.queuedRequestIds.length) badges.push(t('sessions.badge.queued', lang, { count: entry.queuedRequestIds.length }));
  if (approvalPending) badges.push(t('sessions.badge.pending', lang));
  return badges;
}

// A new read replaces the shown list only when something the list draws changed.
export function summariesDiffer(a: SessionSummary[], b: SessionSummary[]): boolean {
  const key = (s: SessionSummary) => [s.id, s.title, s.updatedAt, s.starred, s.usage?.providerTokens ?? null];
  return JSON.stringify(a.map(key)) !== JSON.stringify(b.map(key));
}
