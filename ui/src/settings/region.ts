// The service region as the interface knows it: its labels, its default
// language and the process-wide settled region.
import type { UiLanguage } from "../frame/language";

export type AuthEnv = "stage" | "cn" | "us" | "eu";
export const DEFAULT_AUTH_ENV: AuthEnv = "us";

export function isAuthEnv(value: unknown): value is AuthEnv {
  return value === "stage" || value === "cn" || value === "us" || value === "eu";
}

/** The catalogue key of the region's label. */
export function regionLabelKey(env: AuthEnv): string {
  return `region.label.${env}`;
}

export function defaultUiLanguage(env: AuthEnv): UiLanguage {
  return env === "cn" ? "zh" : "en";
}

/** How long a wait for the region lasts before "us" is taken. */
export const REGION_WAIT_MS = 5000;

export interface RegionState {
  /** The settled region, else "us". */
  currentRegion(): AuthEnv;
  isSettled(): boolean;
  settle(env: AuthEnv): void;
  /**
   * Resolves with the current region once it is settled or the wait has run
   * out; after either, every later wait resolves at once.
   */
  waitForRegion(): Promise<AuthEnv>;
}

interface WaitClock {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageClock: WaitClock = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function createRegionState(clock: WaitClock = pageClock): RegionState {
  let settled: AuthEnv | null = null;
  let waitOver = false;
  let waiting: Promise<AuthEnv> | null = null;
  let endWait: (() => void) | null = null;
  const currentRegion = () => settled ?? DEFAULT_AUTH_ENV;
  return {
    currentRegion,
    isSettled: () => settled !== null,
    settle(env) {
      settled = env;
      waitOver = true;
      endWait?.();
    },
    waitForRegion() {
      if (waitOver) return Promise.resolve(currentRegion());
      waiting ??= new Promise<AuthEnv>((resolve) => {
        const timer = clock.setTimeout(() => endWait?.(), REGION_WAIT_MS);
        endWait = () => {
          clock.clearTimeout(timer);
          endWait = null;
          waitOver = true;
          waiting = null;
          resolve(currentRegion());
        };
      });
      return waiting;
    },
  };
}

export const regionState: RegionState = createRegionState();
