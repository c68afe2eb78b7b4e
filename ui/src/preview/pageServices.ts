// The preview page's services over the bridge of its window.
import { bridgeTokenOf, invoke, listen } from "../bridge/page";
import { openExternalUrl } from "../frame/shell";
import { contentAddress, pageRunsInShellWebview, WINDOW_TOKEN_HEADER } from "./contentAddress";
import type { PreviewServices } from "./PreviewPage";
import { getDocumentPreviewDescriptor, openPreviewSourceDocument } from "./previewCommands";
import { readDocumentBytes, readDocumentText } from "./readContent";
import { saveFile } from "./saveFile";

export function bridgePreviewServices(): PreviewServices {
  const inWebview = pageRunsInShellWebview(navigator.userAgent);
  const token = bridgeTokenOf({ hash: location.hash, host: location.host });
  const headers = inWebview ? undefined : { [WINDOW_TOKEN_HEADER]: token };
  const reader = (resourceUrl: string) => {
    const url = contentAddress(resourceUrl, inWebview);
    return { bytes: () => readDocumentBytes(url, { headers }), text: () => readDocumentText(url, { headers }) };
  };
  return {
    getDescriptor: getDocumentPreviewDescriptor,
    // A tab of a browser gets the file itself: an application started for it would open on the core's machine.
    sourceAction: inWebview ? "open" : "download",
    openSource: inWebview
      ? (descriptor) => openPreviewSourceDocument(descriptor.documentId)
      : async (descriptor) => saveFile(await reader(descriptor.resourceUrl).bytes(), descriptor.fileName, descriptor.mime),
    openExternal: (url) => openExternalUrl(url),
    listenForRefresh: (handler) => listen("document-preview-refresh", handler),
    readSheet: (documentId, sheet) => invoke("get_document_preview_sheet", { documentId, sheet }),
    readerFor: reader,
  };
}
