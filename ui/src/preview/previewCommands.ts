// The core's document preview commands as the pages call them.
import type { Invoke } from "../bridge/bridge";
import { currentBridgeToken, invoke } from "../bridge/page";
import { pagePlace, type PagePlace } from "../frame/shell";
import "../i18n/entries/preview";
import { contentAddress, WINDOW_TOKEN_HEADER } from "./contentAddress";
import { readDocumentBytes } from "./readContent";
import { saveFile } from "./saveFile";
import { PageTextError } from "../i18n/pageText";

export type PreviewKind = "pdf" | "docx" | "pptx" | "spreadsheet" | "markdown" | "html";

export interface DocumentPreviewDescriptor {
  documentId: string;
  fileName: string;
  previewKind: PreviewKind | string;
  format: string;
  mime: string;
  sizeBytes: number;
  updatedAt: number | string;
  resourceUrl: string;
  sourceKind: "local" | "remote" | string;
  sourceUrl?: string;
  uiLanguage?: string;
  hideSourceAction?: boolean;
}

/** A file without a preview, registered for a page in a browser to save. */
export interface DownloadAnswer {
  kind: "download";
  documentId: string;
  fileName: string;
  resourceUrl: string;
}

export type DocumentPreviewOpenResult =
  | { kind: "preview_window"; documentId: string; previewKind: string }
  | { kind: "preview_page"; documentId: string; previewKind: string; pageAddress: string }
  | DownloadAnswer
  | { kind: "system_default" };

export interface LocalPreviewRequest {
  path: string;
  baseDir?: string | null;
  baseDirs?: string[];
  baseRefs?: string[];
  sessionId?: string | null;
}

export interface RemotePreviewRequest {
  url: string;
  fileName?: string;
  format?: string;
  uiLanguage?: string;
  hideSourceAction?: boolean;
}

const SYSTEM_DEFAULT: DocumentPreviewOpenResult = { kind: "system_default" };

/** The part of a browser tab a preview uses (a double in tests). */
export interface PreviewTab {
  opener: unknown;
  location: { href: string };
  close(): void;
}
export type OpenTab = () => PreviewTab | null;

/** What a page in a browser does with the core's answer: a tab for a preview, the file saved for a download. */
export interface BrowserOpening {
  openTab: OpenTab;
  download(answer: DownloadAnswer): Promise<void>;
}

// The core decides; this is its list of previewable types, so that the tab opens
// while the click still counts as the user's only when a preview is coming.
const PREVIEW_EXTENSIONS = new Set(["pdf", "docx", "pptx", "xlsx", "xlsm", "xls", "ods", "csv", "md", "markdown", "htm", "html"]);

export function expectsBrowserPreview(path: string): boolean {
  const name = path.replace(/\\/g, "/").split("/").pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 && PREVIEW_EXTENSIONS.has(name.slice(dot + 1).trim().toLowerCase());
}

/** Reads a download's bytes through the bridge's preview route with this page's token and saves them. */
async function downloadThroughBridge(answer: DownloadAnswer): Promise<void> {
  const bytes = await readDocumentBytes(contentAddress(answer.resourceUrl, false), {
    headers: { [WINDOW_TOKEN_HEADER]: currentBridgeToken() },
  });
  saveFile(bytes, answer.fileName);
}

const pageOpening: BrowserOpening = {
  openTab: () => window.open("", "_blank") as PreviewTab | null,
  download: downloadThroughBridge,
};

function detachedTab(openTab: OpenTab): PreviewTab {
  const tab = openTab();
  if (!tab) throw new PageTextError("preview.error.tabBlocked");
  // The preview page parses documents from outside: it gets no handle on this page.
  tab.opener = null;
  return tab;
}

/**
 * In a browser the core builds no window. Where a preview is expected the page opens a tab while the
 * click still counts as the user's (later, a browser may block it), asks the core with `inBrowser`, and
 * sends the tab to the preview page the core answers; a download closes the tab again and saves the
 * file, as does a failure. Where none is expected the page asks first and opens a tab only for a preview.
 */
export async function openPreviewInBrowser(
  call: () => Promise<DocumentPreviewOpenResult>,
  expectPreview = true,
  opening: BrowserOpening = pageOpening,
): Promise<DocumentPreviewOpenResult> {
  let tab = expectPreview ? detachedTab(opening.openTab) : null;
  try {
    const result = await call();
    if (result.kind === "download") {
      tab?.close();
      tab = null;
      await opening.download(result);
      return result;
    }
    if (result.kind !== "preview_page") throw new PageTextError("preview.error.noPreviewPage");
    tab ??= detachedTab(opening.openTab);
    tab.location.href = result.pageAddress;
    return result;
  } catch (failure) {
    tab?.close();
    throw failure;
  }
}

/**
 * Opens a local file the way the page can: a preview window of the core's in the desktop window (or the
 * default application for a file without one), a preview tab or a download in a browser.
 */
export async function openDocumentPreview(
  request: LocalPreviewRequest,
  call: Invoke = invoke,
  place: PagePlace = pagePlace(),
): Promise<DocumentPreviewOpenResult> {
  if (place === "none") return SYSTEM_DEFAULT;
  if (place === "browser") {
    return openPreviewInBrowser(
      () => call<DocumentPreviewOpenResult>("open_document_preview", { ...request, inBrowser: true }),
      expectsBrowserPreview(request.path),
    );
  }
  return call<DocumentPreviewOpenResult>("open_document_preview", { ...request });
}

/** Sends exactly the keys of a remote request that are given. */
export function remotePreviewArgs(request: RemotePreviewRequest): Record<string, unknown> {
  const args: Record<string, unknown> = { url: request.url };
  for (const key of ["fileName", "format", "uiLanguage", "hideSourceAction"] as const) {
    if (request[key] !== undefined) args[key] = request[key];
  }
  return args;
}

export async function openRemoteDocumentPreview(request: RemotePreviewRequest): Promise<DocumentPreviewOpenResult> {
  const place = pagePlace();
  if (place === "none") return SYSTEM_DEFAULT;
  if (place === "browser") {
    return openPreviewInBrowser(() =>
      invoke<DocumentPreviewOpenResult>("open_remote_document_preview", { ...remotePreviewArgs(request), inBrowser: true }));
  }
  return invoke<DocumentPreviewOpenResult>("open_remote_document_preview", remotePreviewArgs(request));
}

export function getDocumentPreviewDescriptor(documentId: string): Promise<DocumentPreviewDescriptor> {
  return invoke<DocumentPreviewDescriptor>("get_document_preview_descriptor", { documentId });
}

export function openPreviewSourceDocument(documentId: string): Promise<void> {
  return invoke<void>("open_preview_source_document", { documentId });
}
