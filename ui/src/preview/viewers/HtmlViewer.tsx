import { useCallback } from "react";
import { withBaseElement } from "../htmlBase";
import { viewerFailureText, viewerLoadingText } from "../viewerTexts";
import { useDocumentRead } from "./useDocumentRead";
import type { ViewerProps } from "./viewerProps";
import { ViewerError, ViewerLoading } from "./ViewerStatus";

/** The page in a frame with an empty sandbox: no script, form or navigation of ours runs from it. */
export default function HtmlViewer({ descriptor, reader, language }: ViewerProps) {
  const sourceUrl = descriptor.sourceUrl;
  const read = useCallback(async () => withBaseElement(await reader.text(), sourceUrl), [reader, sourceUrl]);
  const state = useDocumentRead(read);
  if (state.kind === "loading") return <ViewerLoading text={viewerLoadingText("html", language)} />;
  if (state.kind === "failed") return <ViewerError text={viewerFailureText("html", language, state.error)} />;
  return <iframe className="document-preview-html-frame" sandbox="" srcDoc={state.value} title={descriptor.fileName} />;
}
