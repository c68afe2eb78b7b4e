// The rules of the feedback dialog, apart from its drawing.
import type { UiLanguage } from "./language";

export const FEEDBACK_MAX_CHARS = 2000;
export const FEEDBACK_EVENT = "app.feedback";
export const FEEDBACK_NOTICE_MS = 3000;

/** Typed or pasted text past the limit is cut, never refused; by characters, so no half character remains. */
export function cutFeedback(text: string): string {
  if (text.length <= FEEDBACK_MAX_CHARS) return text;
  const chars = Array.from(text);
  return chars.length > FEEDBACK_MAX_CHARS ? chars.slice(0, FEEDBACK_MAX_CHARS).join("") : text;
}

export function canSubmitFeedback(text: string, sending: boolean): boolean {
  return !sending && text.trim() !== "";
}

export function feedbackProperties(text: string, uiLanguage: UiLanguage, sessionId: string | null): Record<string, string> {
  return {
    feedback_text: cutFeedback(text.trim()),
    ui_language: uiLanguage,
    ...(sessionId ? { session_id: sessionId } : {}),
  };
}
