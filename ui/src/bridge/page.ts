// What the page knows of its window: the bridge token and window label the
// core put in the address's fragment ("#token=...&label=..."), and the
// bridge those open. A new address pasted into the same tab changes only the
// fragment: the bridge takes its token without a reload.
import { PageTextError } from "../i18n/pageText";
import { createBridge, type Bridge, type BridgeFailure, type ConnectionState, type Invoke, type Listen } from "./bridge";
import type { ConnectionSource } from "./connection";

export interface PageAddress {
  hash: string;
  host: string;
}

function fragmentParams(hash: string): URLSearchParams {
  return new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
}

export function bridgeTokenOf(address: PageAddress): string {
  return fragmentParams(address.hash).get("token")?.trim() ?? "";
}

/** The window's label; a page with a token and no label is the main window. */
export function windowLabelOf(address: PageAddress): string {
  if (!bridgeTokenOf(address)) return "";
  return fragmentParams(address.hash).get("label")?.trim() || "main";
}

function currentAddress(): PageAddress {
  if (typeof location === "undefined") return { hash: "", host: "" };
  return { hash: location.hash, host: location.host };
}

let pageBridge: Bridge | null = null;

// A refused token says on a failed call what the page's note says.
const FAILURE_KEYS: Record<BridgeFailure, string> = {
  lost: "frame.connection.closed",
  refused: "frame.connection.refused",
  unexplained: "frame.connection.callRefused",
};

/** Why a call of the page failed, in the page's own words. */
export const bridgeFailure = (why: BridgeFailure): Error => new PageTextError(FAILURE_KEYS[why]);

function bridgeOfPage(): Bridge {
  if (!pageBridge) {
    const address = currentAddress();
    const token = bridgeTokenOf(address);
    if (!token) throw new PageTextError("frame.noToken.text");
    const bridge = createBridge({ url: `ws://${address.host}/bridge`, token, failure: bridgeFailure });
    pageBridge = bridge;
    window.addEventListener("hashchange", () => {
      const next = bridgeTokenOf(currentAddress());
      if (next) bridge.setToken?.(next);
    });
  }
  return pageBridge;
}

export const invoke: Invoke = (command, args) => {
  try {
    return bridgeOfPage().invoke(command, args);
  } catch (error) {
    return Promise.reject(error);
  }
};

export const listen: Listen = (event, handler) => {
  try {
    return bridgeOfPage().listen(event, handler);
  } catch (error) {
    return Promise.reject(error);
  }
};

/** See `Bridge.onReconnect`; outside the shell nothing ever reconnects. */
export const onReconnect = (listener: () => void): (() => void) => {
  try {
    return bridgeOfPage().onReconnect?.(listener) ?? (() => {});
  } catch {
    return () => {};
  }
};

/** See `Bridge.onConnectionChange`; outside the shell there is no connection to lose. */
export const onConnectionChange = (listener: (state: ConnectionState) => void): (() => void) => {
  try {
    return bridgeOfPage().onConnectionChange?.(listener) ?? (() => {});
  } catch {
    return () => {};
  }
};

export const connectionState = (): ConnectionState => pageBridge?.connectionState?.() ?? "connected";

/** The page's connection to its core, for what shows it and what asks the core periodically. */
export const pageConnection: ConnectionSource = { state: connectionState, subscribe: onConnectionChange, onReconnect };

export function currentWindowLabel(): string {
  return windowLabelOf(currentAddress());
}

export function pageHasBridgeToken(): boolean {
  return currentBridgeToken() !== "";
}

/** The window's token, which the bridge also asks for on its document routes. */
export function currentBridgeToken(): string {
  return bridgeTokenOf(currentAddress());
}
