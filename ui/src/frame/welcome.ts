// When the welcome screen replaces the message list, and its suggestion rows.
import { t } from "../i18n/catalogue";
import type { UiLanguage } from "./language";

export interface WelcomeInput {
  messageCount: number;
  isLoading: boolean;
  isSessionLoading: boolean;
}

/** An empty session that is neither running nor still loading (the loading placeholder shows then). */
export function showWelcomeScreen({ messageCount, isLoading, isSessionLoading }: WelcomeInput): boolean {
  return messageCount === 0 && !isLoading && !isSessionLoading;
}

const SUGGESTION_COUNT = 6;

/** The suggestions of the language in two rows: the first half, then the second. */
export function suggestionRows(lang: UiLanguage): [string[], string[]] {
  const all = Array.from({ length: SUGGESTION_COUNT }, (_, i) => t(`welcome.suggestion.${i + 1}`, lang));
  const half = Math.ceil(all.length / 2);
  return [all.slice(0, half), all.slice(half)];
}
