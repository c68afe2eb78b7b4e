import { useLayoutEffect, useRef, useState } from 'react';
import { ALIGNMENT_COLUMN_WIDTH, ALIGNMENT_ROW_HEIGHT, alignmentHeight, alignmentLabelWidth, type ParsedSequence } from '../../../render/sequenceAlignment';
import { taylorColour } from './taylorColours';

const MARKER_HEIGHT = 18;
// Room for a horizontal scroll bar below the rows, so that it never covers the
// last one; added only while the residues are wider than the viewer.
const SCROLLBAR_ROOM = 18;
// Position markers every tenth column, as alignment viewers number them.
const MARKER_STEP = 10;

/**
 * An alignment drawn as SVG: the names in a fixed left column, a row of position markers, and
 * one row of residues on their Taylor colours per sequence; the residues scroll both ways.
 */
export function SequenceViewer({ sequences }: { sequences: ParsedSequence[] }) {
  const columns = sequences.reduce((most, sequence) => Math.max(most, sequence.residues.length), 0);
  const labelWidth = alignmentLabelWidth(sequences.map((sequence) => sequence.name));
  const height = alignmentHeight(sequences.length);
  const width = columns * ALIGNMENT_COLUMN_WIDTH;
  const rowsHeight = sequences.length * ALIGNMENT_ROW_HEIGHT;
  const viewerRef = useRef<HTMLDivElement>(null);
  const [scrollsSideways, setScrollsSideways] = useState(false);
  useLayoutEffect(() => {
    const viewer = viewerRef.current;
    if (!viewer) return;
    const measure = () => setScrollsSideways(viewer.scrollWidth > viewer.clientWidth);
    measure();
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(measure);
    observer.observe(viewer);
    return () => observer.disconnect();
  }, [width, labelWidth]);
  const boxHeight = height + MARKER_HEIGHT + (scrollsSideways ? SCROLLBAR_ROOM : 0);
  const markers = Array.from({ length: Math.floor(columns / MARKER_STEP) + 1 }, (_, index) => index * MARKER_STEP || 1).filter((at) => at <= columns);
  return (
    <div
      ref={viewerRef}
      className="rich-msa-viewer"
      style={{ minHeight: boxHeight, maxHeight: boxHeight }}
    >
      <div className="rich-msa-row">
        <div className="rich-msa-labels" style={{ width: labelWidth, minWidth: labelWidth }}>
          <div style={{ height: MARKER_HEIGHT }} />
          {sequences.map((sequence, index) => (
            <div key={index} className="rich-msa-label" style={{ height: ALIGNMENT_ROW_HEIGHT, lineHeight: `${ALIGNMENT_ROW_HEIGHT}px` }} title={sequence.name}>
              {sequence.name}
            </div>
          ))}
        </div>
        <svg width={width} height={MARKER_HEIGHT + rowsHeight} className="rich-msa-svg" aria-hidden="true">
          {markers.map((at) => (
            <text key={at} x={(at - 0.5) * ALIGNMENT_COLUMN_WIDTH} y={MARKER_HEIGHT - 5} fontSize="10px" textAnchor="middle" className="rich-msa-marker">
              {at}
            </text>
          ))}
          {sequences.map((sequence, row) => {
            const top = MARKER_HEIGHT + row * ALIGNMENT_ROW_HEIGHT;
            return (
              <g key={row}>
                {[...sequence.residues].map((residue, column) => {
                  const colour = taylorColour(residue);
                  const x = column * ALIGNMENT_COLUMN_WIDTH;
                  return (
                    <g key={column}>
                      {colour && <rect x={x} y={top} width={ALIGNMENT_COLUMN_WIDTH} height={ALIGNMENT_ROW_HEIGHT} fill={colour} />}
                      <text x={x + ALIGNMENT_COLUMN_WIDTH / 2} y={top + 15} fontSize="15" textAnchor="middle" className="rich-msa-residue">
                        {residue}
                      </text>
                    </g>
                  );
                })}
              </g>
            );
          })}
        </svg>
      </div>
    </div>
  );
}
