// The application's deep links: which kind each is, and their intake from the
// core (the queue of links that came before the page, then the live event).
import type { Invoke, Listen, Unlisten } from "../bridge/bridge";

export type DeepLink =
  | { kind: "auth_complete"; url: string }
  | { kind: "skill_install"; url: string; shareCode: string }
  | { kind: "unknown"; url: string; reason: DeepLinkRejection };

export type DeepLinkRejection =
  | "EMPTY_URL"
  | "INVALID_URL"
  | "UNSUPPORTED_SCHEME"
  | "INVALID_SKILL_INSTALL"
  | "UNSUPPORTED_PATH";

export const DEEP_LINK_EVENT = "deep-link://new-url";
const SHARE_CODE = /^[A-Za-z0-9_-]{1,128}$/;

export function classifyDeepLink(url: string): DeepLink {
  if (url.trim() === "") return { kind: "unknown", url, reason: "EMPTY_URL" };
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return { kind: "unknown", url, reason: "INVALID_URL" };
  }
  if (parsed.protocol !== "ostrel-desktop:") return { kind: "unknown", url, reason: "UNSUPPORTED_SCHEME" };
  const path = `${parsed.host}${parsed.pathname}`.replace(/^\/+|\/+$/g, "");
  if (path === "auth/complete") return { kind: "auth_complete", url };
  if (path === "skill/install") {
    for (const name of ["id", "share_code"]) {
      const value = parsed.searchParams.get(name)?.trim() ?? "";
      if (SHARE_CODE.test(value)) return { kind: "skill_install", url, shareCode: value };
    }
    return { kind: "unknown", url, reason: "INVALID_SKILL_INSTALL" };
  }
  return { kind: "unknown", url, reason: "UNSUPPORTED_PATH" };
}

export type DeepLinkSubscriber = (links: DeepLink[]) => void;

export interface DeepLinkIntakeDeps {
  invoke: Invoke;
  listen: Listen;
  /** Whether the page has a shell window to bring forward. */
  hasShellWindow: () => boolean;
}

export interface DeepLinkIntake {
  /** Starts listening and drains the core's queue; the answer stops listening. */
  start(): Promise<Unlisten>;
  /** Undelivered links go, all at once, to the first subscriber. */
  subscribe(subscriber: DeepLinkSubscriber): () => void;
}

export function createDeepLinkIntake(deps: DeepLinkIntakeDeps): DeepLinkIntake {
  const subscribers = new Set<DeepLinkSubscriber>();
  let undelivered: DeepLink[] = [];

  function publish(links: DeepLink[]) {
    if (subscribers.size === 0) {
      undelivered = [...undelivered, ...links];
      return;
    }
    for (const subscriber of subscribers) subscriber(links);
  }

  function handOn(urls: string[]) {
    const links = urls.map(classifyDeepLink).filter((link) => !(link.kind === "unknown" && link.reason === "EMPTY_URL"));
    if (links.length === 0) return;
    if (deps.hasShellWindow()) {
      void deps.invoke("plugin:window|show", { label: "main" }).catch(() => {});
      void deps.invoke("plugin:window|set_focus", { label: "main" }).catch(() => {});
    }
    publish(links);
  }

  return {
    async start() {
      let buffered: string[] | null = [];
      let unlisten: Unlisten = () => {};
      try {
        unlisten = await deps.listen<string[]>(DEEP_LINK_EVENT, (payload) => {
          const urls = Array.isArray(payload) ? payload.filter((u): u is string => typeof u === "string") : [];
          if (buffered) buffered.push(...urls);
          else handOn(urls);
        });
        let queued: string[] = [];
        try {
          const answer = await deps.invoke<unknown>("take_pending_deep_link_urls");
          queued = Array.isArray(answer) ? answer.filter((u): u is string => typeof u === "string") : [];
        } catch {
          queued = [];
        }
        if (queued.length > 0) handOn(queued);
        // Each queued link cancels one equal link that also arrived live.
        const rest = [...(buffered ?? [])];
        for (const url of queued) {
          const index = rest.indexOf(url);
          if (index >= 0) rest.splice(index, 1);
        }
        buffered = null;
        if (rest.length > 0) handOn(rest);
      } catch (error) {
        console.error("Failed to setup deep link listener:", error);
      }
      return unlisten;
    },
    subscribe(subscriber) {
      subscribers.add(subscriber);
      if (undelivered.length > 0) {
        const links = undelivered;
        undelivered = [];
        subscriber(links);
      }
      return () => subscribers.delete(subscriber);
    },
  };
}
