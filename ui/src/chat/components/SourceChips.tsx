import type { AnswerSource } from '../../render/sourceMarkers';

/** The visible sources of an answer as a row of chips. */
export function SourceChips(props: {
  sources: AnswerSource[];
  contextText: string;
  requestId?: string;
  onSourceClick?: (sourceId: string, contextText: string, requestId?: string) => void;
}) {
  return (
    <div className="source-chips">
      {props.sources.map((source) => (
        <button
          key={source.id}
          type="button"
          className="source-chip"
          title={source.label}
          onClick={() => props.onSourceClick?.(source.id, props.contextText, props.requestId)}
        >
          <span className="source-chip-id">{source.id}</span> {source.label}
        </button>
      ))}
    </div>
  );
}
