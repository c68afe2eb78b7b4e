// The commands the core has, learned once from the `commands` of the start-up
// answer `get_app_paths`. A feature the core does not have yet registers no
// command, so the interface hides what needs one and never calls it. Until the
// answer arrives no command is known.
import type { AppPaths } from '../generated/records';

export interface CoreCommands {
  has(command: string): boolean;
  /** Takes the list of the first answer that carries one; later answers change nothing. */
  learn(answer: unknown): void;
  /** Called once the list is known. */
  subscribe(listener: () => void): () => void;
  /** Changes when the list becomes known (for `useSyncExternalStore`). */
  known(): boolean;
}

export function createCoreCommands(): CoreCommands {
  let names: ReadonlySet<string> | null = null;
  const listeners = new Set<() => void>();
  return {
    has: (command) => names?.has(command) ?? false,
    learn(answer) {
      const listed = (answer as Partial<AppPaths> | null | undefined)?.commands;
      if (names || !Array.isArray(listed)) return;
      names = new Set(listed.filter((name): name is string => typeof name === 'string'));
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    known: () => names !== null,
  };
}
