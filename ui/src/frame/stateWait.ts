// How long a test waits for a state before it names what it never saw. A hang
// guard below the suite's test time-out, not an estimate of the machine's
// speed: on a loaded machine the first render of a file alone (its modules
// compiled on demand) has taken over two seconds.
export const STATE_WAIT_MS = 20_000;

/** The options for `vi.waitFor` in tests that wait for a state. */
export const stateWait = { timeout: STATE_WAIT_MS, interval: 10 } as const;
