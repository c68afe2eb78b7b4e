// How a failed turn keeps its failure in its stored content, after the text that streamed
// before it; the message list shows it worded (failedTurnText.ts).

export const ERROR_PREFIX = 'Error: ';
const ERROR_AFTER_TEXT = '\n\nError: ';

/**
 * The content a failed turn keeps: the text that streamed before the failure
 * (the user read it), then "Error: " with the failure.
 */
export function failedTurnContent(streamed: string, failure: string): string {
  return streamed.trim() === '' ? ERROR_PREFIX + failure : `${streamed.trimEnd()}${ERROR_AFTER_TEXT}${failure}`;
}

/** Where the failure begins in a failed turn's content, or null when it holds none. */
export function failureStart(content: string): number | null {
  if (content.startsWith(ERROR_PREFIX)) return 0;
  const at = content.lastIndexOf(ERROR_AFTER_TEXT);
  return at < 0 ? null : at + ERROR_AFTER_TEXT.length - ERROR_PREFIX.length;
}
