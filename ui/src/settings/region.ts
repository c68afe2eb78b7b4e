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

export interface RegionState {
  /** The settled region, else "us". */
  currentRegion(): AuthEnv;
  isSettled(): boolean;
  settle(env: AuthEnv): void;
  /** Resolves with the region once it is settled. */
  whenSettled(): Promise<AuthEnv>;
}

export function createRegionState(): RegionState {
  let settled: AuthEnv | null = null;
  let resolveSettled: (env: AuthEnv) => void = () => {};
  const settledSignal = new Promise<AuthEnv>((resolve) => {
    resolveSettled = resolve;
  });
  return {
    currentRegion: () => settled ?? DEFAULT_AUTH_ENV,
    isSettled: () => settled !== null,
    settle(env) {
      settled = env;
      resolveSettled(env);
    },
    whenSettled: () => settledSignal,
  };
}

export const regionState: RegionState = createRegionState();
