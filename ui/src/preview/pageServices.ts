// The preview page's services over the bridge of its window.
import { bridgeTokenOf, listen } from "../bridge/page";
import { openExternalUrl } from "../frame/shell";
import { contentAddress, pageRunsInShellWebview, WINDOW_TOKEN_HEADER } from "./contentAddress";
import type { PreviewServices } from "./PreviewPage";
import { getDocumentPreviewDescriptor, openPreviewSourceDocument } from "./previewCommands";
import { readDocumentBytes, readDocumentText } from "./readContent";

export function bridgePreviewServices(): PreviewServices {
  const inWebview = pageRunsInShellWebview(navigator.userAgent);
  const token = bridgeTokenOf({ hash: location.hash, host: location.host });
  const headers = inWebview ? undefined : { [WINDOW_TOKEN_HEADER]: token };
  return {
    getDescriptor: getDocumentPreviewDescriptor,
    openSource: openPreviewSourceDocument,
    openExternal: (url) => openExternalUrl(url),
    listenForRefresh: (handler) => listen("document-preview-refresh", handler),
    readerFor(resourceUrl) {
      const url = contentAddress(resourceUrl, inWebview);
      return { bytes: () => readDocumentBytes(url, { headers }), text: () => readDocumentText(url, { headers }) };
    },
  };
}
