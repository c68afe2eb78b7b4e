import { useEffect, useId, useState } from 'react';
import { t } from '../../../i18n/catalogue';
import '../../../i18n/entries/richBlocks';
import type { UiLanguage } from '../../../i18n/types';
import { lineCount, reportRenderFailure } from '../../../render/richBlockReports';
import { DiagramFrame } from './DiagramFrame';
import { loadMermaid, MERMAID_SETTINGS } from './libraries';
import { useOstrelTheme } from '../../../frame/providers';
import { RichFallback } from './RichBlockParts';

export interface MermaidBlockProps {
  source: string;
  sessionId?: string | null;
  uiLanguage: UiLanguage;
}

type Drawing = { key: string; svg: string } | { key: string; error: string };

/** The element id the diagram library draws under: letters, digits, "_" and "-" of the component's id. */
export function mermaidElementId(componentId: string): string {
  return `ostrel-mermaid-${componentId.replace(/[^A-Za-z0-9_-]/g, '') || 'diagram'}`;
}

// The library measures text while it draws, so it draws into a container on the page that
// nobody sees or reads; the container goes once the SVG text is made.
function hiddenContainer(): HTMLDivElement {
  const container = document.createElement('div');
  container.setAttribute('aria-hidden', 'true');
  container.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:0;overflow:hidden;opacity:0;pointer-events:none;';
  document.body.appendChild(container);
  return container;
}

/** Mermaid source drawn as a diagram; a source that cannot be drawn shows as text with the reason. */
export function MermaidBlock({ source, sessionId, uiLanguage }: MermaidBlockProps) {
  const elementId = mermaidElementId(useId());
  const { resolvedTheme } = useOstrelTheme();
  const key = `${resolvedTheme}\n${source}`;
  const [drawing, setDrawing] = useState<Drawing | null>(null);
  useEffect(() => {
    let current = true;
    const draw = async () => {
      const mermaid = await loadMermaid();
      // The page has one theme at a time, so the library's one configuration follows it.
      mermaid.initialize({ ...MERMAID_SETTINGS, theme: resolvedTheme === 'dark' ? 'dark' : 'default' });
      const container = hiddenContainer();
      try {
        return (await mermaid.render(elementId, source, container)).svg;
      } finally {
        container.remove();
      }
    };
    draw().then(
      (svg) => current && setDrawing({ key, svg }),
      (error: unknown) => {
        if (!current) return;
        setDrawing({ key, error: reportRenderFailure('mermaid', error, source, sessionId, { line_count: lineCount(source) }) });
      },
    );
    return () => {
      current = false;
    };
    // The session id only labels a report: a change of it draws nothing again.
  }, [key, elementId]);

  const shown = drawing?.key === key ? drawing : null;
  if (shown && 'error' in shown) return <RichFallback notice={t('rich.mermaid.failed', uiLanguage)} source={source} message={shown.error} />;
  if (!shown) return <div className="rich-block rich-placeholder">{t('rich.mermaid.rendering', uiLanguage)}</div>;
  return (
    <div className="rich-mermaid">
      <DiagramFrame svg={shown.svg} />
    </div>
  );
}
