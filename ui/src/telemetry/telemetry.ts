// The interface's side of usage events: the core queues and sends them; the
// interface hands them over with `track_ui_event`, holding the ones recorded
// before its start until the device id is known.
import type { Invoke, Unlisten } from "../bridge/bridge";
import { readThroughLoss } from "../bridge/connection";
import { invoke as pageInvoke, onReconnect as pageReconnect } from "../bridge/page";

export type EventProperties = Record<string, unknown>;

export interface TelemetryUserOptions {
  emitAuthenticatedEvent?: boolean;
  userName?: string | null;
  email?: string | null;
  mobileNumber?: string | null;
}

export interface InterfaceTelemetry {
  startInterfaceTelemetry(): Promise<void>;
  trackUiEvent(eventName: string, properties?: EventProperties): Promise<void>;
  setTelemetryUserContext(
    accountId: string | null,
    companyId: string | null,
    options?: TelemetryUserOptions,
  ): Promise<void>;
  clearTelemetryUserContext(): Promise<void>;
  getTelemetryDeviceId(): string;
}

/** `onReconnect` tells when the page is back on its core: a device id read that no core answered is made again then. */
export function createInterfaceTelemetry(invoke: Invoke, onReconnect?: (listener: () => void) => Unlisten): InterfaceTelemetry {
  let deviceId = "";
  let started: Promise<void> | null = null;
  const early: { eventName: string; properties: EventProperties }[] = [];

  const send = (eventName: string, properties: EventProperties) =>
    invoke("track_ui_event", { eventName, properties }).then(
      () => undefined,
      () => undefined,
    );

  return {
    startInterfaceTelemetry() {
      if (!started) {
        started = (async () => {
          try {
            const id = await readThroughLoss(onReconnect, () => invoke<unknown>("get_telemetry_device_id"));
            deviceId = typeof id === "string" ? id : "";
          } catch {
            deviceId = "";
          }
          for (const event of early.splice(0)) await send(event.eventName, event.properties);
        })();
      }
      return started;
    },
    async trackUiEvent(eventName, properties = {}) {
      if (!started) {
        early.push({ eventName, properties });
        return;
      }
      await started;
      await send(eventName, properties);
    },
    async setTelemetryUserContext(accountId, companyId, options = {}) {
      await invoke("set_telemetry_user_context", {
        accountId: accountId ?? null,
        companyId: companyId ?? null,
        emitAuthenticatedEvent: options.emitAuthenticatedEvent ?? false,
        userName: options.userName ?? null,
        email: options.email ?? null,
        mobileNumber: options.mobileNumber ?? null,
      }).catch(() => undefined);
    },
    async clearTelemetryUserContext() {
      await invoke("clear_telemetry_user_context").catch(() => undefined);
    },
    getTelemetryDeviceId: () => deviceId,
  };
}

/**
 * Event properties as sent: texts trimmed and left out when empty, numbers
 * only when finite, absent values left out; keys in `keepNull` are sent as
 * null when they have no value.
 */
export function eventProperties(values: EventProperties, keepNull: readonly string[] = []): EventProperties {
  const out: EventProperties = {};
  for (const [key, value] of Object.entries(values)) {
    let kept: unknown = value;
    if (typeof value === "string") kept = value.trim() || undefined;
    else if (typeof value === "number") kept = Number.isFinite(value) ? value : undefined;
    if (kept === undefined || kept === null) {
      if (keepNull.includes(key)) out[key] = null;
      continue;
    }
    out[key] = kept;
  }
  return out;
}

const pageTelemetry = createInterfaceTelemetry(pageInvoke, pageReconnect);

export const {
  startInterfaceTelemetry,
  trackUiEvent,
  setTelemetryUserContext,
  clearTelemetryUserContext,
  getTelemetryDeviceId,
} = pageTelemetry;
