import { StrictMode, useEffect, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import "../frame/theme.css";
import "./preview.css";
import { ErrorBoundary } from "../frame/ErrorBoundary";
import { PAGE_LANGUAGE_STORAGE_KEY, setPageLanguage, storedPageLanguage } from "../frame/pageLanguage";
import { OstrelThemeProvider } from "../frame/providers";
import { pageLanguageOf, readPreviewRequest } from "./pageParams";
import { bridgePreviewServices } from "./pageServices";
import { MissingPreview, PreviewPage } from "./PreviewPage";

const request = readPreviewRequest(location.search);
const services = bridgePreviewServices();
const pageStorage = () => (typeof localStorage === "undefined" ? null : localStorage);
const currentLanguage = () => pageLanguageOf(request, storedPageLanguage(pageStorage()), navigator.language);

// The main page's language changed in another page of this origin.
function followMainPage(changed: () => void): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === PAGE_LANGUAGE_STORAGE_KEY || event.key === null) changed();
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

function PreviewRoot() {
  const language = useSyncExternalStore(followMainPage, currentLanguage);
  // Set before the page's own effects run: the failures it words itself take it.
  setPageLanguage(language);
  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);
  return request ? <PreviewPage request={request} language={language} services={services} /> : <MissingPreview language={language} />;
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <OstrelThemeProvider>
          <PreviewRoot />
        </OstrelThemeProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
