// Living inside the desktop shell or not, and opening addresses with the system.
import { currentWindowLabel, invoke, pageHasBridgeToken } from "../bridge/page";
import { pageRunsInShellWebview } from "../preview/contentAddress";

/** True when the page was opened by the core with a bridge token. */
export function isDesktopShell(): boolean {
  return pageHasBridgeToken();
}

/**
 * True in the desktop window's own web view. A page in a browser (the address
 * `scripts/run --headless` prints) gets no file paths and no windows of the core's.
 */
export function inDesktopWindow(): boolean {
  return isDesktopShell() && typeof navigator !== "undefined" && pageRunsInShellWebview(navigator.userAgent);
}

/** Where the page runs: the desktop window, a browser on the core's page address, or neither (no core). */
export type PagePlace = "window" | "browser" | "none";

export function pagePlace(): PagePlace {
  if (!isDesktopShell()) return "none";
  return inDesktopWindow() ? "window" : "browser";
}

export function hasShellWindow(): boolean {
  return isDesktopShell() && currentWindowLabel() !== "";
}

export function desktopOnlyError(featureName: string): Error {
  return new Error(`${featureName} is only available in the desktop app.`);
}

// The host of the maker's patent web pages; no host set means no rewriting.
const PATENT_PAGE_HOST: string = (import.meta.env?.VITE_PATENT_PAGE_HOST as string | undefined) ?? "";

const FIGURES_FRAGMENT = /^#\/fullText'figures(?:\/)?(?:\?|$)/i;
const FIGURES_PREFIXES: readonly [RegExp, string][] = [
  [/^#\/fullText'figures\/\?/i, "#/fullText?"],
  [/^#\/fullText'figures\?/i, "#/fullText?"],
  [/^#\/fullText'figures\//i, "#/fullText/"],
  [/^#\/fullText'figures/i, "#/fullText"],
];

/** Rewrites the figures view of a patent page to its full-text view. */
export function normalizePatentPageUrl(url: string, patentHost: string = PATENT_PAGE_HOST): string {
  const trimmed = url.trim();
  let parsed: URL;
  try {
    parsed = new URL(trimmed);
  } catch {
    return trimmed;
  }
  if (!patentHost || parsed.hostname.toLowerCase() !== patentHost.toLowerCase()) return trimmed;
  const fragment = parsed.hash;
  if (!FIGURES_FRAGMENT.test(fragment)) return trimmed;
  const queryStart = fragment.indexOf("?");
  const query = new URLSearchParams(queryStart >= 0 ? fragment.slice(queryStart + 1) : "");
  const patentId = (query.get("patentId") ?? query.get("patentid") ?? "").trim();
  if (patentId) {
    parsed.hash = `#/fullText?patentId=${encodeURIComponent(patentId)}`;
    return parsed.toString();
  }
  for (const [pattern, replacement] of FIGURES_PREFIXES) {
    if (pattern.test(fragment)) {
      parsed.hash = fragment.replace(pattern, replacement);
      return parsed.toString();
    }
  }
  return trimmed;
}

export interface UrlOpener {
  /** True where the system opener shows the page to the user: the desktop window only. */
  inShell: () => boolean;
  openWithSystem: (url: string) => Promise<unknown>;
  openTab: (url: string, target: string, features: string) => unknown;
}

// A page in a browser holds a bridge token too, but the core's opener would start a browser on the
// core's desktop, out of the user's sight: there a link opens in a tab of the user's own browser.
const pageOpener: UrlOpener = {
  inShell: inDesktopWindow,
  openWithSystem: (url) => invoke("plugin:shell|open", { path: url }),
  openTab: (url, target, features) => window.open(url, target, features),
};

export async function openExternalUrl(url: string, opener: UrlOpener = pageOpener): Promise<void> {
  const target = normalizePatentPageUrl(url);
  if (!target) return;
  if (opener.inShell()) {
    try {
      await opener.openWithSystem(target);
      return;
    } catch (error) {
      console.error("Failed to open URL in external browser:", error);
    }
  }
  opener.openTab(target, "_blank", "noopener,noreferrer");
}
