// The result views of a re-read result, a context receipt and a patent fetch.
import { openExternalUrl } from '../frame/shell';
import { t } from '../i18n/catalogue';
import '../i18n/entries/panel';
import type { UiLanguage } from '../i18n/types';
import { contextReceiptView, patentFetchView, resultReuseView, type Tile } from '../tools/panel/specialViews';
import { ValueView } from './StructuredValue';

interface ViewProps {
  result: unknown;
  lang: UiLanguage;
}

function Tiles({ tiles }: { tiles: Tile[] }) {
  return (
    <div className="tool-view-tiles">
      {tiles.map((tile) => (
        <div key={tile.label} className="tool-view-tile">
          <div className="tool-view-tile-label">{tile.label}</div>
          <div className="tool-view-tile-value">{tile.value}</div>
        </div>
      ))}
    </div>
  );
}

function Labelled({ label, value }: { label: string; value: string }) {
  return (
    <div className="tool-view-line">
      <span className="muted">{label}: </span>
      <code>{value}</code>
    </div>
  );
}

function Section({ title, value, lang }: { title: string; value: unknown; lang: UiLanguage }) {
  if (value === undefined || value === null) return null;
  return (
    <section className="tool-view-section" aria-label={title}>
      <h4>{title}</h4>
      <ValueView value={value} lang={lang} />
    </section>
  );
}

export function ResultReuseView({ result, lang }: ViewProps) {
  const view = resultReuseView(result, lang);
  return (
    <div className="tool-view">
      <div className="tool-view-header">
        <strong>{t('panel.reuse.title', lang)}</strong>
        <Labelled label={t('panel.view.resultSourceId', lang)} value={view.artifactRef} />
      </div>
      <Tiles tiles={view.tiles} />
      {view.appliedPointer && <Labelled label={t('panel.reuse.appliedPointer', lang)} value={view.appliedPointer} />}
      {view.readError && (
        <div className="tool-panel-error" role="alert">
          <strong>{t('panel.reuse.readError', lang)}</strong>
          <div className="tool-panel-error-text">{view.readError}</div>
        </div>
      )}
      {view.nextStep && <Labelled label={t('panel.reuse.nextStep', lang)} value={view.nextStep} />}
      <Section title={t('panel.reuse.payload', lang)} value={view.payload} lang={lang} />
      <Section title={t('panel.reuse.excerpt', lang)} value={view.excerpt} lang={lang} />
    </div>
  );
}

export function ContextReceiptView({ result, lang }: ViewProps) {
  const view = contextReceiptView(result, lang);
  return (
    <div className="tool-view">
      <div className="tool-view-header">
        <strong>{view.toolName}</strong>
        <Labelled label={t('panel.view.resultSourceId', lang)} value={view.artifactRef} />
      </div>
      <Tiles tiles={view.tiles} />
      <dl className="value-grid">
        {view.rows.map((row) => (
          <div key={row.label} className="value-row">
            <dt>{row.label}</dt>
            <dd>
              <ValueView value={row.value} lang={lang} nested />
            </dd>
          </div>
        ))}
      </dl>
      {view.error && (
        <div className="tool-panel-error" role="alert">
          <div className="tool-panel-error-text">{view.error}</div>
        </div>
      )}
      {view.sections.map((section) => (
        <Section key={section.title} title={section.title} value={section.value} lang={lang} />
      ))}
    </div>
  );
}

export function PatentFetchView({ result, lang }: ViewProps) {
  const view = patentFetchView(result, lang);
  const none = <p className="muted">{t('panel.view.none', lang)}</p>;
  return (
    <div className="tool-view">
      <Tiles tiles={view.tiles} />
      <section className="tool-view-section">
        <h4>{t('panel.patent.topSuccessful', lang)}</h4>
        {view.successful.length === 0 ? none : (
          <ul className="tool-view-list">
            {view.successful.map((item, index) => (
              <li key={index} className="value-card">
                <span className="value-card-id">{item.heading}</span>
                {item.title && <strong className="value-card-title">{item.title}</strong>}
                <div className="muted">{item.line}</div>
                {item.url && (
                  <a href={item.url} className="value-link" onClick={(event) => (event.preventDefault(), void openExternalUrl(item.url!))}>
                    {item.url}
                  </a>
                )}
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className="tool-view-section">
        <h4>{t('panel.patent.topFailed', lang)}</h4>
        {view.failed.length === 0 ? none : (
          <ul className="tool-view-list">
            {view.failed.map((item, index) => (
              <li key={index}>
                <code>{item.key}</code> {item.message}
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
