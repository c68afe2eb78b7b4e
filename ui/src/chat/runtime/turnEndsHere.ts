// The answers whose turn ended in the chat this page was showing. Their end (a failure line, a cut
// note) is news a screen reader is told once, even when the answer is first drawn already ended: a
// turn that fails at once can end before the page ever drew it running. Forgotten once drawn, so
// the chat opened again later says nothing.

const endedHere = new Set<string>();

export function noteTurnEndedHere(assistantMessageId: string): void {
  endedHere.add(assistantMessageId);
}

export function turnEndedHere(assistantMessageId: string): boolean {
  return endedHere.has(assistantMessageId);
}

export function forgetTurnEndedHere(assistantMessageId: string): void {
  endedHere.delete(assistantMessageId);
}
