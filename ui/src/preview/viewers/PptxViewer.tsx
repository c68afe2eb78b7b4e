import { useEffect, useRef, useState } from "react";
import { t } from "../../i18n/catalogue";
import "../../i18n/entries/preview";
import { slideAspect, slideCanvasSize } from "../slideCanvas";
import { viewerFailureText, viewerLoadingText } from "../viewerTexts";
import { createSlideRenderer, type SlideRenderer } from "./slideRenderer";
import type { ViewerProps } from "./viewerProps";
import { ViewerError, ViewerLoading } from "./ViewerStatus";

export default function PptxViewer({ reader, language }: ViewerProps) {
  const box = useRef<HTMLDivElement>(null);
  const slide = useRef<HTMLDivElement>(null);
  const [renderer, setRenderer] = useState<SlideRenderer | null>(null);
  const [count, setCount] = useState(0);
  const [index, setIndex] = useState(0);
  const [layout, setLayout] = useState(0);
  const [error, setError] = useState<{ failure: unknown } | null>(null);

  useEffect(() => {
    let live = true;
    const made = createSlideRenderer();
    setRenderer(null);
    setCount(0);
    setIndex(0);
    setError(null);
    void (async () => {
      try {
        const bytes = await reader.bytes();
        await made.load(bytes);
        if (!live) return made.release();
        setCount(made.slideCount());
        setRenderer(made);
      } catch (failure) {
        if (live) setError({ failure });
      }
    })();
    return () => {
      live = false;
      made.release();
    };
  }, [reader]);

  // A resize lays the slide out again, at most once a frame.
  useEffect(() => {
    let frame = 0;
    const relayout = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setLayout((n) => n + 1);
      });
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(relayout);
    if (box.current) observer?.observe(box.current);
    window.addEventListener("resize", relayout);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", relayout);
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  useEffect(() => {
    const target = slide.current;
    const area = box.current;
    if (!renderer || !target || !area || count === 0) return;
    const size = slideCanvasSize(area.clientWidth, area.clientHeight, slideAspect(renderer.slideSize()));
    target.style.width = `${size.width}px`;
    target.style.height = `${size.height}px`;
    renderer.render(index, target, size).catch((failure: unknown) => setError({ failure }));
  }, [renderer, count, index, layout]);

  const last = Math.max(0, count - 1);
  return (
    <div className="document-preview-pptx">
      <div className="document-preview-toolbar">
        <button type="button" title={t("preview.previousSlide", language)} aria-label={t("preview.previousSlide", language)} disabled={count === 0 || index <= 0} onClick={() => setIndex((n) => Math.max(0, n - 1))}>
          ‹
        </button>
        <span className="document-preview-slide-counter">{count === 0 ? "0 / 0" : `${index + 1} / ${count}`}</span>
        <button type="button" title={t("preview.nextSlide", language)} aria-label={t("preview.nextSlide", language)} disabled={count === 0 || index >= last} onClick={() => setIndex((n) => Math.min(last, n + 1))}>
          ›
        </button>
      </div>
      <div ref={box} className="document-preview-slide-box">
        {error ? <ViewerError text={viewerFailureText("pptx", language, error.failure)} /> : null}
        {!renderer && !error ? <ViewerLoading text={viewerLoadingText("pptx", language)} /> : null}
        <div ref={slide} className="document-preview-slide" hidden={!!error || !renderer} />
      </div>
    </div>
  );
}
