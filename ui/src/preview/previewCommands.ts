// The core's document preview commands as the pages call them.
import { invoke } from "../bridge/page";
import { inDesktopWindow, isDesktopShell } from "../frame/shell";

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

export type DocumentPreviewOpenResult =
  | { kind: "preview_window"; documentId: string; previewKind: string }
  | { kind: "preview_page"; documentId: string; previewKind: string; pageAddress: string }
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

export const PREVIEW_TAB_BLOCKED =
  "The browser blocked the preview tab. Allow pop-ups for this address, then open the file again.";

/** The part of a browser tab a preview uses (a double in tests). */
export interface PreviewTab {
  opener: unknown;
  location: { href: string };
  close(): void;
}
export type OpenTab = () => PreviewTab | null;
const openBlankTab: OpenTab = () => window.open("", "_blank") as PreviewTab | null;

/**
 * In a browser the core builds no window: the page opens a tab while the click still counts as the
 * user's (later, a browser may block it), asks the core for the preview with `inBrowser`, and sends
 * the tab to the preview page the core answers. A failure closes the tab again.
 */
export async function openPreviewInBrowser(
  call: () => Promise<DocumentPreviewOpenResult>,
  openTab: OpenTab = openBlankTab,
): Promise<DocumentPreviewOpenResult> {
  const tab = openTab();
  if (!tab) throw new Error(PREVIEW_TAB_BLOCKED);
  // The preview page parses documents from outside: it gets no handle on this page.
  tab.opener = null;
  try {
    const result = await call();
    if (result.kind !== "preview_page") throw new Error("The core answered no preview page for the browser.");
    tab.location.href = result.pageAddress;
    return result;
  } catch (failure) {
    tab.close();
    throw failure;
  }
}

export async function openDocumentPreview(request: LocalPreviewRequest): Promise<DocumentPreviewOpenResult> {
  if (!isDesktopShell()) return SYSTEM_DEFAULT;
  if (!inDesktopWindow()) {
    return openPreviewInBrowser(() => invoke<DocumentPreviewOpenResult>("open_document_preview", { ...request, inBrowser: true }));
  }
  return invoke<DocumentPreviewOpenResult>("open_document_preview", { ...request });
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
  if (!isDesktopShell()) return SYSTEM_DEFAULT;
  if (!inDesktopWindow()) {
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
