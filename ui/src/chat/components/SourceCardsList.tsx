import './assistantMarkdown.css';
import { useState } from 'react';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { AnswerSource } from '../../render/sourceMarkers';

/** The visible sources of an answer behind a "Sources n" toggle, collapsed at first. */
export function SourceCardsList(props: {
  sources: AnswerSource[];
  contextText: string;
  requestId?: string;
  uiLanguage: UiLanguage;
  onSourceClick?: (sourceId: string, contextText: string, requestId?: string) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div className="source-cards">
      <button type="button" className="source-cards-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>{t('render.sourcesCount', props.uiLanguage, { count: props.sources.length })}</span>
        <span className="expand-arrow">{open ? '▾' : '▸'}</span>
      </button>
      {open && (
        <div className="source-cards-chips">
          {props.sources.map((source) => (
            <button
              key={source.id}
              type="button"
              className="source-card-chip"
              title={`[${source.id}] ${source.label}`}
              onClick={() => props.onSourceClick?.(source.id, props.contextText, props.requestId)}
            >
              <span className="source-card-id">[{source.id}]</span>
              <span className="source-card-label">{source.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
