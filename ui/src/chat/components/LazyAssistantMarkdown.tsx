import { lazy, Suspense } from 'react';
import type { AssistantMarkdownProps } from './AssistantMarkdown';

// The Markdown renderer (the parser and its passes, TeX math, their styles and fonts) is most of
// the page's script and no part of its first paint: it is loaded on its own, after that paint,
// and an answer shows as plain text until it is there.
const loadRenderer = () => import('./AssistantMarkdown').then((module) => ({ default: module.AssistantMarkdown }));
const Renderer = lazy(loadRenderer);

/** Starts loading the renderer, so that the first answer shown finds it ready. */
export function preloadAssistantMarkdown(): void {
  void loadRenderer();
}

/** An assistant answer rendered from Markdown (AssistantMarkdown), loaded on first use. */
export function LazyAssistantMarkdown(props: AssistantMarkdownProps) {
  const pending = (
    <div className={`assistant-markdown assistant-markdown-${props.variant} assistant-markdown-pending`} dir="auto">
      {props.content}
    </div>
  );
  return (
    <Suspense fallback={pending}>
      <Renderer {...props} />
    </Suspense>
  );
}
