// A Word document rendered to markup (no script of the document runs: the
// renderer writes elements and styles only, and embedded HTML parts are not
// rendered), scaled to the viewer's width.
import { renderAsync } from "docx-preview";
import { useEffect, useRef, useState } from "react";
import "../../i18n/entries/preview";
import { PageTextError } from "../../i18n/pageText";
import { viewerFailureText, viewerLoadingText } from "../viewerTexts";
import type { ViewerProps } from "./viewerProps";
import { ViewerError, ViewerLoading } from "./ViewerStatus";

export const DOCX_CLASS = "ostrel-docx";
export const DOCX_MIN_SCALE = 0.5;
export const DOCX_MAX_SCALE = 1.35;
const FIT_PADDING = 16;

export function docxScale(contentWidth: number, documentWidth: number): number {
  if (!(documentWidth > 0)) return 1;
  return Math.min(DOCX_MAX_SCALE, Math.max(DOCX_MIN_SCALE, (contentWidth - FIT_PADDING) / documentWidth));
}

export default function DocxViewer({ reader, language }: ViewerProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const outer = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const styles = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<"loading" | "ready" | { failed: unknown }>("loading");

  useEffect(() => {
    let live = true;
    setState("loading");
    void (async () => {
      try {
        const bytes = await reader.bytes();
        if (!live) return;
        if (bytes.byteLength === 0) throw new PageTextError("preview.error.docxEmpty");
        if (!body.current || !styles.current) throw new PageTextError("preview.error.docxContainer");
        body.current.replaceChildren();
        styles.current.replaceChildren();
        await renderAsync(bytes, body.current, styles.current, {
          className: DOCX_CLASS,
          inWrapper: true,
          breakPages: true,
          ignoreLastRenderedPageBreak: false,
          renderChanges: false,
          renderComments: false,
          renderAltChunks: false,
          experimental: false,
        });
        if (live) setState("ready");
      } catch (failure) {
        if (live) setState({ failed: failure });
      }
    })();
    return () => {
      live = false;
    };
  }, [reader]);

  // The fit: on the next frame after rendering and at most once a frame on resize.
  useEffect(() => {
    if (state !== "ready") return;
    let frame = 0;
    const fit = () => {
      const content = body.current;
      const box = outer.current;
      const wrapper = content?.querySelector<HTMLElement>(`.${DOCX_CLASS}-wrapper`);
      if (!content || !box || !wrapper || !scroller.current) return;
      content.style.transform = "";
      box.style.width = "";
      box.style.height = "";
      wrapper.style.width = "max-content";
      const section = wrapper.querySelector<HTMLElement>(`section.${DOCX_CLASS}`);
      const width = Math.ceil(
        Math.max(wrapper.scrollWidth, wrapper.offsetWidth, wrapper.getBoundingClientRect().width, section?.offsetWidth ?? 0),
      );
      const height = Math.ceil(wrapper.scrollHeight);
      const scale = docxScale(scroller.current.clientWidth, width);
      content.style.transformOrigin = "top left";
      content.style.transform = `scale(${scale})`;
      box.style.width = `${Math.ceil(width * scale)}px`;
      box.style.height = `${Math.ceil(height * scale)}px`;
      box.dataset.scale = String(scale);
    };
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        fit();
      });
    };
    schedule();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    if (scroller.current) observer?.observe(scroller.current);
    window.addEventListener("resize", schedule);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", schedule);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [state]);

  return (
    <div ref={scroller} className="document-preview-scroll document-preview-docx">
      {state === "loading" ? <ViewerLoading text={viewerLoadingText("docx", language)} /> : null}
      {typeof state === "object" ? <ViewerError text={viewerFailureText("docx", language, state.failed)} /> : null}
      <div ref={styles} hidden />
      <div ref={outer} className="document-preview-docx-box" hidden={typeof state === "object"}>
        <div ref={body} className="document-preview-docx-body" />
      </div>
    </div>
  );
}
