import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./frame/theme.css";
import { App } from "./frame/App";
import { preloadAssistantMarkdown } from "./chat/components/LazyAssistantMarkdown";
import { afterFirstPaint } from "./frame/firstPaint";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  // The answer renderer is fetched once the page has painted, so that it takes
  // nothing from the first paint.
  afterFirstPaint(preloadAssistantMarkdown);
}
