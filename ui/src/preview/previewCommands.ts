// The core's document preview commands as the pages call them.
import { invoke } from "../bridge/page";
import { isDesktopShell } from "../frame/shell";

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

export async function openDocumentPreview(request: LocalPreviewRequest): Promise<DocumentPreviewOpenResult> {
  if (!isDesktopShell()) return SYSTEM_DEFAULT;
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
  return invoke<DocumentPreviewOpenResult>("open_remote_document_preview", remotePreviewArgs(request));
}

export function getDocumentPreviewDescriptor(documentId: string): Promise<DocumentPreviewDescriptor> {
  return invoke<DocumentPreviewDescriptor>("get_document_preview_descriptor", { documentId });
}

export function openPreviewSourceDocument(documentId: string): Promise<void> {
  return invoke<void>("open_preview_source_document", { documentId });
}
