import { useCallback, useEffect, useRef, useState } from "react";
import { t } from "../../i18n/catalogue";
import "../../i18n/entries/preview";
import { pdfFitScale, scalePercent, steppedZoom, zoomButtonsDisabled } from "../pdfZoom";
import { PageTextError } from "../../i18n/pageText";
import { viewerFailureText, viewerLoadingText } from "../viewerTexts";
import { loadPdf, type PDFDocumentProxy } from "./pdfDocument";
import type { ViewerProps } from "./viewerProps";
import { ViewerError, ViewerLoading } from "./ViewerStatus";

interface Loaded {
  document: PDFDocumentProxy;
  pageWidth: number;
}

export default function PdfViewer({ reader, language }: ViewerProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const pages = useRef<HTMLDivElement>(null);
  const generation = useRef(0);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [pageCount, setPageCount] = useState(0);
  const [zoom, setZoom] = useState(1);
  const [fit, setFit] = useState(1);
  const [error, setError] = useState<{ failure: unknown } | null>(null);

  const measureFit = useCallback((pageWidth: number) => {
    const box = scroller.current;
    return pdfFitScale(box ? box.clientWidth : null, pageWidth);
  }, []);

  // Each load is a generation; one that completes after a newer one started releases its document.
  useEffect(() => {
    const current = ++generation.current;
    let document: PDFDocumentProxy | null = null;
    setZoom(1);
    setPageCount(0);
    setLoaded(null);
    setError(null);
    void (async () => {
      try {
        const bytes = await reader.bytes();
        if (current !== generation.current) return;
        const opened = await loadPdf(bytes);
        if (current !== generation.current) {
          void opened.destroy();
          return;
        }
        document = opened;
        const first = await opened.getPage(1);
        const pageWidth = first.getViewport({ scale: 1 }).width;
        if (current !== generation.current) return;
        setFit(measureFit(pageWidth));
        setLoaded({ document: opened, pageWidth });
        setPageCount(opened.numPages);
      } catch (failure) {
        if (current === generation.current) setError({ failure });
      }
    })();
    return () => {
      generation.current += 1;
      if (document) void document.destroy();
    };
  }, [reader, measureFit]);

  const shown = fit * zoom;

  // Pages are drawn one after another on canvases of their own; a newer pass stops an older one.
  useEffect(() => {
    const host = pages.current;
    if (!loaded || !host || pageCount === 0) return;
    let stopped = false;
    host.replaceChildren();
    host.dataset.renderedPages = "0";
    void (async () => {
      try {
        const ratio = window.devicePixelRatio || 1;
        for (let number = 1; number <= pageCount && !stopped; number += 1) {
          const page = await loaded.document.getPage(number);
          if (stopped) return;
          const viewport = page.getViewport({ scale: shown });
          const width = Math.ceil(viewport.width);
          const height = Math.ceil(viewport.height);
          const canvas = document.createElement("canvas");
          canvas.className = "document-preview-pdf-page";
          canvas.style.width = `${width}px`;
          canvas.style.height = `${height}px`;
          canvas.width = Math.ceil(width * ratio);
          canvas.height = Math.ceil(height * ratio);
          const context = canvas.getContext("2d");
          if (!context) throw new PageTextError("preview.error.canvas");
          host.appendChild(canvas);
          await page.render({ canvas, canvasContext: context, viewport, transform: [ratio, 0, 0, ratio, 0, 0] }).promise;
          if (!stopped) host.dataset.renderedPages = String(number);
        }
      } catch (failure) {
        if (!stopped) setError({ failure });
      }
    })();
    return () => {
      stopped = true;
    };
  }, [loaded, pageCount, shown]);

  // A resize recomputes the fit at most once a frame; the reader's zoom stays.
  useEffect(() => {
    if (!loaded) return;
    let frame = 0;
    const refit = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setFit(measureFit(loaded.pageWidth));
      });
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(refit);
    if (scroller.current) observer?.observe(scroller.current);
    window.addEventListener("resize", refit);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", refit);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [loaded, measureFit]);

  const disabled = zoomButtonsDisabled(shown);
  return (
    <div className="document-preview-pdf">
      <div className="document-preview-toolbar">
        <button type="button" title={t("preview.zoomOut", language)} aria-label={t("preview.zoomOut", language)} disabled={!loaded || disabled.zoomOut}
          onClick={() => setZoom(steppedZoom(fit, zoom, "out"))}>
          −
        </button>
        <span className="document-preview-zoom">{scalePercent(shown)}</span>
        <button type="button" title={t("preview.zoomIn", language)} aria-label={t("preview.zoomIn", language)} disabled={!loaded || disabled.zoomIn}
          onClick={() => setZoom(steppedZoom(fit, zoom, "in"))}>
          +
        </button>
      </div>
      <div ref={scroller} className="document-preview-scroll document-preview-pdf-scroll">
        {error ? <ViewerError text={viewerFailureText("pdf", language, error.failure)} /> : null}
        {!loaded && !error ? <ViewerLoading text={viewerLoadingText("pdf", language)} /> : null}
        <div ref={pages} className="document-preview-pdf-pages" />
      </div>
    </div>
  );
}
