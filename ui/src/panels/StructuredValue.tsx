// A tool result of any shape, drawn so that a large one stays quick to read:
// long texts, lists and records show their start and fold the rest.
import { createContext, useContext, useState } from 'react';
import { OutputFileCard } from '../chat/components/OutputFileCard';
import { openExternalUrl } from '../frame/shell';
import { t } from '../i18n/catalogue';
import '../i18n/entries/panel';
import type { UiLanguage } from '../i18n/types';
import { decodeEscapes } from '../text/escapes';
import { fieldLabel } from '../tools/panel/fieldLabels';
import { isDirectoryPath, pathCardTitle } from '../tools/panel/followUpCards';
import { isPathField } from '../tools/panel/resultCleaning';
import {
  ARRAY_LIMIT, FIELD_LIMIT, TEXT_LIMIT, foldedSummary, isHttpUrl, isLargeValue, isRecord, recordCard, showsAsPills,
} from '../tools/panel/valueView';

/** Where the session's files are, for the cards of path fields. */
export interface PanelFiles {
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
}

export const PanelFilesContext = createContext<PanelFiles>({});

/** A path value as a card that opens it. */
export function PathCard({ fieldKey, path, lang }: { fieldKey: string; path: string; lang: UiLanguage }) {
  const files = useContext(PanelFilesContext);
  return (
    <OutputFileCard
      path={path.trim()}
      title={pathCardTitle(fieldKey, path, lang)}
      kind={isDirectoryPath(path) ? 'directory' : 'file'}
      sessionId={files.sessionId}
      sessionWorkspacePath={files.sessionWorkspacePath}
      localBaseDirs={files.localBaseDirs}
      uiLanguage={lang}
    />
  );
}

interface ViewProps {
  value: unknown;
  lang: UiLanguage;
  nested?: boolean;
}

function ExternalLink({ url, label }: { url: string; label?: string }) {
  return (
    <a
      href={url}
      className="value-link"
      onClick={(event) => {
        event.preventDefault();
        void openExternalUrl(url);
      }}
    >
      {label ?? url}
    </a>
  );
}

function TextValue({ text, lang }: { text: string; lang: UiLanguage }) {
  const [full, setFull] = useState(false);
  if (isHttpUrl(text)) return <ExternalLink url={text.trim()} />;
  // A long text is decoded only as far as it is shown.
  const decoded = decodeEscapes(full || text.length <= 4 * TEXT_LIMIT ? text : text.slice(0, 4 * TEXT_LIMIT));
  if (decoded.length <= TEXT_LIMIT) return <span className="value-text">{decoded}</span>;
  return (
    <span className="value-text">
      {full ? decoded : `${decoded.slice(0, TEXT_LIMIT)}...`}{' '}
      <button type="button" className="link-button value-toggle" onClick={() => setFull(!full)}>
        {t(full ? 'panel.value.showLess' : 'panel.value.showFullText', lang)}
      </button>
    </span>
  );
}

function ArrayValue({ items, lang }: { items: unknown[]; lang: UiLanguage }) {
  const [all, setAll] = useState(false);
  if (items.length === 0) return <span className="value-empty">[]</span>;
  const shown = all ? items : items.slice(0, ARRAY_LIMIT);
  const rest = items.length - ARRAY_LIMIT;
  return (
    <div className="value-array">
      {showsAsPills(items) ? (
        <div className="value-pills">
          {shown.map((item, index) => (
            <span key={index} className="pill">
              <span className="value-index">{index + 1}</span> {String(item)}
            </span>
          ))}
        </div>
      ) : (
        <ol className="value-list">
          {shown.map((item, index) => (
            <li key={index}>
              <ValueView value={item} lang={lang} nested />
            </li>
          ))}
        </ol>
      )}
      {rest > 0 && (
        <button type="button" className="link-button value-toggle" onClick={() => setAll(!all)}>
          {all ? t('panel.value.showLess', lang) : t('panel.value.moreItems', lang, { n: rest })}
        </button>
      )}
    </div>
  );
}

/** A field's value: a large one starts folded behind its summary. */
export function FieldValue({ value, lang, fieldKey }: { value: unknown; lang: UiLanguage; fieldKey?: string }) {
  const [open, setOpen] = useState(false);
  if (fieldKey !== undefined && isPathField(fieldKey, value)) return <PathCard fieldKey={fieldKey} path={value as string} lang={lang} />;
  if (!open && isLargeValue(value)) {
    return (
      <button type="button" className="link-button value-fold" aria-expanded={false} onClick={() => setOpen(true)}>
        {foldedSummary(value, lang)}
      </button>
    );
  }
  return <ValueView value={value} lang={lang} nested />;
}

function ObjectValue({ record, lang, nested }: { record: Record<string, unknown>; lang: UiLanguage; nested: boolean }) {
  const [all, setAll] = useState(false);
  const entries = Object.entries(record);
  if (entries.length === 0) return <span className="value-empty">{'{}'}</span>;
  const card = nested ? recordCard(record) : null;
  if (card) {
    return (
      <div className="value-card">
        {card.id && <span className="value-card-id">{card.id}</span>}
        {card.title && <strong className="value-card-title">{card.title}</strong>}
        {card.snippet && <p className="value-card-snippet">{card.snippet}</p>}
        {card.link && isHttpUrl(card.link) && <ExternalLink url={card.link} />}
      </div>
    );
  }
  const shown = all ? entries : entries.slice(0, FIELD_LIMIT);
  const rest = entries.length - FIELD_LIMIT;
  return (
    <div className="value-object">
      <dl className="value-grid">
        {shown.map(([key, value]) => (
          <div key={key} className="value-row">
            <dt>{fieldLabel(key, lang)}</dt>
            <dd>
              <FieldValue value={value} lang={lang} fieldKey={key} />
            </dd>
          </div>
        ))}
      </dl>
      {rest > 0 && (
        <button type="button" className="link-button value-toggle" onClick={() => setAll(!all)}>
          {all ? t('panel.value.fewerFields', lang) : t('panel.value.moreFields', lang, { n: rest })}
        </button>
      )}
    </div>
  );
}

/** Any JSON value: null, booleans, numbers, texts, lists and records. */
export function ValueView({ value, lang, nested = false }: ViewProps) {
  if (value === null || value === undefined) return <em className="value-null">null</em>;
  if (typeof value === 'boolean') return <span className={value ? 'value-true' : 'value-false'}>{String(value)}</span>;
  if (typeof value === 'number') return <span className="value-number">{String(value)}</span>;
  if (typeof value === 'string') return <TextValue text={value} lang={lang} />;
  if (Array.isArray(value)) return <ArrayValue items={value} lang={lang} />;
  if (isRecord(value)) return <ObjectValue record={value} lang={lang} nested={nested} />;
  return <span className="value-text">{String(value)}</span>;
}
