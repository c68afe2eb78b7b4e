// The interface's side of the self-update: follows the core's state, starts
// one quiet check 10 seconds after start, and runs the notice's actions. A
// read of the state that failed for the connection is made again once the page
// is back on its core.
import type { Invoke, Listen, Unlisten } from "../bridge/bridge";
import { logCallFailure, readThroughLoss } from "../bridge/connection";
import type { AppUpdateStateView } from "./updateNotice";

export const UPDATE_STATE_EVENT = "app:update-state";
export const QUIET_CHECK_DELAY_MS = 10_000;

export interface AppUpdateSnapshot {
  state: AppUpdateStateView | null;
  isApplying: boolean;
  isHidden: boolean;
}

export interface UpdateClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface AppUpdateDeps {
  invoke: Invoke;
  listen: Listen;
  clock: UpdateClock;
  onChange: (snapshot: AppUpdateSnapshot) => void;
  onReconnect?: (listener: () => void) => Unlisten;
}

export interface AppUpdateController {
  /** Starts following the core; the answer stops it. */
  start(): Promise<() => void>;
  apply(): Promise<void>;
  retry(): Promise<void>;
  cancel(): Promise<void>;
  hide(): void;
  snapshot(): AppUpdateSnapshot;
}

export function createAppUpdate(deps: AppUpdateDeps): AppUpdateController {
  let snapshot: AppUpdateSnapshot = { state: null, isApplying: false, isHidden: false };
  let quietCheckStarted = false;

  function update(change: Partial<AppUpdateSnapshot>) {
    snapshot = { ...snapshot, ...change };
    deps.onChange(snapshot);
  }
  function take(state: AppUpdateStateView) {
    update(state.phase === "ready" ? { state } : { state, isApplying: false });
  }

  return {
    async start() {
      let unlisten: Unlisten = () => {};
      let timer: unknown = null;
      let stopped = false;
      try {
        unlisten = await deps.listen<AppUpdateStateView>(UPDATE_STATE_EVENT, take);
        const state = await readThroughLoss(deps.onReconnect, () => deps.invoke<AppUpdateStateView>("get_update_state"));
        if (!stopped) take(state);
        if (!stopped && state.enabled && state.phase === "idle" && !quietCheckStarted) {
          timer = deps.clock.setTimeout(() => {
            timer = null;
            quietCheckStarted = true;
            deps
              .invoke<AppUpdateStateView>("start_update_check")
              .then(take)
              .catch((error) => logCallFailure(console, "Failed to start silent app update check:", error));
          }, QUIET_CHECK_DELAY_MS);
        }
      } catch (error) {
        logCallFailure(console, "Failed to initialize app updates:", error);
      }
      return () => {
        stopped = true;
        unlisten();
        if (timer !== null) deps.clock.clearTimeout(timer);
      };
    },
    async apply() {
      update({ isApplying: true });
      try {
        take(await deps.invoke<AppUpdateStateView>("apply_ready_update"));
      } catch (error) {
        update({ isApplying: false });
        console.error("Failed to apply app update:", error);
      }
    },
    async retry() {
      try {
        take(await deps.invoke<AppUpdateStateView>("retry_update_download"));
      } catch (error) {
        console.error("Failed to retry app update download:", error);
      }
    },
    async cancel() {
      try {
        take(await deps.invoke<AppUpdateStateView>("cancel_failed_update"));
        update({ isHidden: true });
      } catch (error) {
        console.error("Failed to cancel failed app update:", error);
      }
    },
    hide() {
      update({ isHidden: true });
    },
    snapshot: () => snapshot,
  };
}
