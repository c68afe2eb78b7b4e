// A welcome-screen suggestion goes through the composer like typed text.
export interface SuggestionPorts {
  setInput: (text: string) => void;
  /** The composer's form; none while it is not shown. */
  form: () => HTMLFormElement | null;
  nextTick?: (run: () => void) => void;
  log?: (message: string, error: unknown) => void;
}

/** Puts the text into the field and submits the form on the next tick, once the field shows it. */
export function handleSuggestionClick(text: string, ports: SuggestionPorts): void {
  const { setInput, form, nextTick = (run) => void setTimeout(run, 0), log = console.error } = ports;
  setInput(text);
  nextTick(() => {
    try {
      const target = form();
      if (!target) throw new Error("The composer is not shown.");
      target.requestSubmit();
    } catch (error) {
      log("Failed to submit suggestion:", error);
    }
  });
}
