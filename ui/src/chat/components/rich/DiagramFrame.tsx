import type { ReactNode } from 'react';

/**
 * The scrolling frame of an SVG drawing, given either ready SVG markup (already cleaned by
 * the diagram library's strict mode) or SVG children.
 */
export function DiagramFrame({ svg, children }: { svg?: string; children?: ReactNode }) {
  return (
    <div className="rich-diagram-frame">
      {svg !== undefined ? <div className="rich-diagram" dangerouslySetInnerHTML={{ __html: svg }} /> : <div className="rich-diagram">{children}</div>}
    </div>
  );
}
