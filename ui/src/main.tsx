import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./frame/theme.css";
import { App } from "./frame/App";
import { preloadConversation } from "./chat/components/ChatArea";
import { preloadAssistantMarkdown } from "./chat/components/LazyAssistantMarkdown";
import { preloadPreviewCommands } from "./preview/previewLoader";
import { afterFirstPaint } from "./frame/firstPaint";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  // The conversation's code and the answer renderer are fetched once the page
  // has painted, so that they take nothing from the first paint.
  afterFirstPaint(() => {
    void preloadConversation();
    preloadAssistantMarkdown();
    preloadPreviewCommands();
  });
}
