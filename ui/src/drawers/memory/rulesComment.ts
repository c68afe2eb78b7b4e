// The comment check of the rules draft: an HTML comment left open would hide
// the rest of the file from the agent, so such a draft is never saved.
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/memoryDrawer';
import { UI_LANGUAGES, type UiLanguage } from '../../i18n/types';
import { regExpLiteral } from '../../text/regExpText';

/** The 1-based line of the first "<!--" without a later "-->", or null. One pass over the text. */
export function unclosedCommentLine(text: string): number | null {
  let at = 0;
  for (;;) {
    const open = text.indexOf('<!--', at);
    if (open < 0) return null;
    const close = text.indexOf('-->', open + 4);
    if (close < 0) {
      let line = 1;
      for (let i = text.indexOf('\n'); i >= 0 && i < open; i = text.indexOf('\n', i + 1)) line += 1;
      return line;
    }
    at = close + 3;
  }
}

export function commentMessage(line: number, lang: UiLanguage): string {
  return t('memory.comment.unclosed', lang, { line });
}

/** The comment message of the draft, or null when its comments are closed. */
export function draftCommentMessage(draft: string, lang: UiLanguage): string | null {
  const line = unclosedCommentLine(draft);
  return line === null ? null : commentMessage(line, lang);
}

// The messages in every language with the line left out, as patterns.
const commentPatterns = UI_LANGUAGES.map((lang) => {
  const [before, after] = t('memory.comment.unclosed', lang).split('{line}');
  return new RegExp(`^${regExpLiteral(before)}\\d+${regExpLiteral(after)}$`);
});

/** True when the text is a comment message in any of the three languages. */
export function isCommentMessage(text: string): boolean {
  return commentPatterns.some((pattern) => pattern.test(text));
}

/** The core's refusal of a malformed comment, as the comment message with its line (1 when it names none). */
export function saveFailureCommentMessage(failure: string, lang: UiLanguage): string | null {
  if (!failure.includes('Malformed HTML comment in OSTREL.md')) return null;
  const line = /line (\d+)/.exec(failure);
  return commentMessage(line ? Number(line[1]) : 1, lang);
}
