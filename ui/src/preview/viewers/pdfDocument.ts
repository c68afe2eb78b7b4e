// pdf.js as the viewer uses it: a worker built with the page, no evaluated
// code, and the JavaScript image decoders in place of WebAssembly (the page's
// policy runs no WebAssembly).
import { getDocument, GlobalWorkerOptions, type PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import jpxDecoderUrl from "pdfjs-dist/wasm/openjpeg_nowasm_fallback.js?url";

GlobalWorkerOptions.workerSrc = workerUrl;

export type { PDFDocumentProxy };

export function loadPdf(bytes: ArrayBuffer): Promise<PDFDocumentProxy> {
  const base = typeof document === "undefined" ? "/" : document.baseURI;
  return getDocument({
    data: new Uint8Array(bytes),
    isEvalSupported: false,
    useWasm: false,
    // The folder of the JavaScript JPEG 2000 decoder pdf.js falls back on.
    wasmUrl: new URL("./", new URL(jpxDecoderUrl, base)).href,
    enableXfa: false,
  }).promise;
}
