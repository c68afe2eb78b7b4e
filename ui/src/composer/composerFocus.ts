// Puts the focus in the composer's field from outside the composer: a new task takes the user there.
const requests = new Set<() => void>();

/** The composer's field takes the focus once the composer has drawn what was asked before (a new session). */
export function focusComposer(): void {
  for (const request of [...requests]) request();
}

/** The composer follows the requests; answers the function that stops it. */
export function onComposerFocusRequest(listener: () => void): () => void {
  requests.add(listener);
  return () => void requests.delete(listener);
}

/** A new task, by its button or its keys: the new session opens, then the focus is in its composer. */
export async function startNewTask(newSession: () => Promise<void>): Promise<void> {
  await newSession();
  focusComposer();
}
