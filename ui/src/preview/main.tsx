import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../frame/theme.css";
import "./preview.css";
import { ErrorBoundary } from "../frame/ErrorBoundary";
import { OstrelThemeProvider } from "../frame/providers";
import { pageLanguageOf, readPreviewRequest } from "./pageParams";
import { bridgePreviewServices } from "./pageServices";
import { MissingPreview, PreviewPage } from "./PreviewPage";

const request = readPreviewRequest(location.search);
const language = pageLanguageOf(request, navigator.language);
document.documentElement.lang = language;

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <OstrelThemeProvider>
          {request ? <PreviewPage request={request} language={language} services={bridgePreviewServices()} /> : <MissingPreview language={language} />}
        </OstrelThemeProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
