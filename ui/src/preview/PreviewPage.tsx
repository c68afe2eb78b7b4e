import { lazy, Suspense, useCallback, useEffect, useMemo, useState, type ComponentType } from "react";
import { normalizeUiLanguage, type UiLanguage } from "../frame/language";
import { t } from "../i18n/catalogue";
import "../i18n/entries/coreLines";
import "../i18n/entries/preview";
import type { PreviewRequest } from "./pageParams";
import type { DocumentPreviewDescriptor } from "./previewCommands";
import { formatPreviewSize } from "./sizeText";
import { failureTextIn } from "../i18n/pageText";
import { pageLoadingText } from "./viewerTexts";
import HtmlViewer from "./viewers/HtmlViewer";
import type { DocumentReader, SheetAnswer, ViewerProps } from "./viewers/viewerProps";
import { ViewerError, ViewerLoading } from "./viewers/ViewerStatus";

/** What the page asks of the core and the system (doubles in tests). */
export interface PreviewServices {
  getDescriptor(documentId: string): Promise<DocumentPreviewDescriptor>;
  /** A local document's own file: opened with its application in the desktop window, saved in a browser. */
  sourceAction: "open" | "download";
  openSource(descriptor: DocumentPreviewDescriptor): Promise<void>;
  openExternal(url: string): Promise<void>;
  listenForRefresh(handler: (payload: unknown) => void): Promise<() => void>;
  readerFor(resourceUrl: string): DocumentReader;
  readSheet(documentId: string, sheet: number): Promise<SheetAnswer>;
}

const viewers: Record<string, ComponentType<ViewerProps>> = {
  markdown: lazy(() => import("./viewers/MarkdownViewer")),
  pdf: lazy(() => import("./viewers/PdfViewer")),
  docx: lazy(() => import("./viewers/DocxViewer")),
  pptx: lazy(() => import("./viewers/PptxViewer")),
  spreadsheet: lazy(() => import("./viewers/SpreadsheetViewer")),
  html: HtmlViewer,
};

const LANGUAGES = ["zh", "en", "ja"];

export function MissingPreview({ language }: { language: UiLanguage }) {
  return <div className="document-preview-missing">{t("preview.missingId", language)}</div>;
}

export function PreviewPage({ request, language, services }: { request: PreviewRequest; language: UiLanguage; services: PreviewServices }) {
  const { documentId } = request;
  const [descriptor, setDescriptor] = useState<DocumentPreviewDescriptor | null>(null);
  // The failure as it came, worded where it is drawn: a change of language asks the core nothing again.
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);

  const load = useCallback(() => {
    let live = true;
    services.getDescriptor(documentId).then(
      (answer) => {
        if (!live) return;
        setDescriptor(answer);
        setFailure(null);
      },
      (error: unknown) => live && setFailure({ error }),
    );
    return () => {
      live = false;
    };
  }, [documentId, services]);

  useEffect(() => load(), [load]);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    services
      .listenForRefresh((payload) => {
        if (payload !== null && payload !== undefined && payload !== "" && payload !== documentId) return;
        setFailure(null);
        load();
      })
      .then(
        (unlisten) => {
          if (gone) unlisten();
          else stop = unlisten;
        },
        (error: unknown) => console.error("Failed to listen for document preview refresh:", error),
      );
    return () => {
      gone = true;
      stop?.();
    };
  }, [documentId, load, services]);

  useEffect(() => {
    document.title = descriptor?.fileName || t("preview.title", language);
  }, [descriptor, language]);

  const resourceUrl = descriptor?.resourceUrl ?? "";
  const reader = useMemo(() => (resourceUrl ? services.readerFor(resourceUrl) : null), [resourceUrl, services]);
  const readSheet = useCallback((sheet: number) => services.readSheet(documentId, sheet), [documentId, services]);

  let body;
  if (failure !== null) body = <ViewerError text={failureTextIn(failure.error, language)} />;
  else if (!descriptor || !reader) body = <ViewerLoading text={pageLoadingText(language)} />;
  else {
    const Viewer = viewers[descriptor.previewKind];
    body = Viewer ? (
      <Suspense fallback={<ViewerLoading text={pageLoadingText(language)} />}>
        <Viewer key={resourceUrl} descriptor={descriptor} reader={reader} language={language} openExternal={services.openExternal}
          readSheet={readSheet} />
      </Suspense>
    ) : (
      <ViewerError text={t("preview.unsupported", language)} />
    );
  }

  return (
    <div className="document-preview-page">
      {descriptor ? <PreviewHeader descriptor={descriptor} request={request} language={language} services={services} /> : null}
      <main className="document-preview-viewer">{body}</main>
    </div>
  );
}

function PreviewHeader({ descriptor, request, language, services }: { descriptor: DocumentPreviewDescriptor; request: PreviewRequest; language: UiLanguage; services: PreviewServices }) {
  const labelLanguage = descriptor.uiLanguage && LANGUAGES.includes(descriptor.uiLanguage) ? normalizeUiLanguage(descriptor.uiLanguage) : language;
  const hidden = request.hideSourceAction || descriptor.hideSourceAction === true;
  const remote = descriptor.sourceKind === "remote" && !!descriptor.sourceUrl;
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const failureText = failure ? failureTextIn(failure.error, labelLanguage) : "";
  const openSource = () => {
    setFailure(null);
    const opening = remote ? services.openExternal(descriptor.sourceUrl!) : services.openSource(descriptor);
    opening.catch((error: unknown) => {
      console.error("Failed to open preview source:", error);
      setFailure({ error });
    });
  };
  const label = remote ? "preview.openSource" : services.sourceAction === "download" ? "preview.download" : "preview.raw";
  return (
    <header className="document-preview-header">
      <div className="document-preview-heading">
        <div className="document-preview-name" title={descriptor.fileName}>
          {descriptor.fileName}
        </div>
        <div className="document-preview-meta">
          {`${descriptor.format.toUpperCase()} | ${formatPreviewSize(Number(descriptor.sizeBytes))}`}
        </div>
      </div>
      {failureText ? <div className="document-preview-source-error" role="alert">{failureText}</div> : null}
      {hidden ? null : (
        <button type="button" className="document-preview-source" onClick={openSource}>
          {t(label, labelLanguage)}
        </button>
      )}
    </header>
  );
}
