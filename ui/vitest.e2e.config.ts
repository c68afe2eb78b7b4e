import { defineConfig } from "vitest/config";

// End-to-end tests: the built core, the model double and headless Chromium.
// One file at a time, with generous limits for a slow two-core machine; they
// wait for states, never for durations.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 150_000,
    hookTimeout: 120_000,
    teardownTimeout: 60_000,
    // A state the page reaches on a loaded two-core machine can take far
    // longer than the one-second default of a poll.
    expect: { poll: { timeout: 30_000 } },
    // Console output goes straight to the terminal, as in the unit tests: a line
    // in flight to the runner when the worker closes would fail a passed run.
    disableConsoleIntercept: true,
  },
});
