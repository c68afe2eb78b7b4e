import { useCallback, useMemo } from "react";
import { LazyAssistantMarkdown } from "../../chat/components/LazyAssistantMarkdown";
import type { DocumentLinks } from "../../chat/components/AssistantMarkdown";
import { stripFrontMatter } from "../frontMatter";
import { documentLinkTarget, resolveRelativeTargets } from "../relativeTargets";
import { viewerFailureText, viewerLoadingText } from "../viewerTexts";
import { useDocumentRead } from "./useDocumentRead";
import type { ViewerProps } from "./viewerProps";
import { ViewerError, ViewerLoading } from "./ViewerStatus";

export default function MarkdownViewer({ descriptor, reader, language, openExternal }: ViewerProps) {
  const sourceUrl = descriptor.sourceUrl;
  const read = useCallback(
    async () => resolveRelativeTargets(stripFrontMatter(await reader.text()), sourceUrl),
    [reader, sourceUrl],
  );
  const state = useDocumentRead(read);
  const links: DocumentLinks = useMemo(
    () => ({
      target: (href) => documentLinkTarget(href, sourceUrl),
      open: (url) => {
        openExternal(url).catch((error: unknown) => console.error("Failed to open Markdown preview link:", error));
      },
    }),
    [sourceUrl, openExternal],
  );
  if (state.kind === "loading") return <ViewerLoading text={viewerLoadingText("markdown", language)} />;
  if (state.kind === "failed") return <ViewerError text={viewerFailureText("markdown", language, state.error)} />;
  return (
    <div className="document-preview-scroll">
      <div className="document-preview-markdown">
        <div className="document-preview-markdown-body">
          <LazyAssistantMarkdown
            content={state.value}
            variant="message"
            uiLanguage={language}
            sourceReferenceContext=""
            documentLinks={links}
          />
        </div>
      </div>
    </div>
  );
}
