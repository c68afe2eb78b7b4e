// The table of a user's shares with paging: each record's content, time,
// status and menu button; the empty card; "Retry" and "Load more".
import type { MouseEvent } from 'react';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/sharing';
import type { UiLanguage } from '../../i18n/types';
import type { SharedResourceItem } from '../shareRecords';
import {
  isHtmlShareRecord, shareRecordPasscodeLine, shareRecordTime, shareRecordTitle, shareRecordValidityLine, shareSizeText, shareStatusLabel,
} from './shareRecordView';
import './shareRecords.css';

export interface SharedResourceListProps {
  loading: boolean;
  error?: string | null;
  appendError?: string | null;
  items: readonly SharedResourceItem[];
  total: number;
  page: number;
  uiLanguage: UiLanguage;
  loadingText?: string;
  emptyStateText?: string;
  emptyStateTitle?: string;
  emptyStateDescription?: string;
  emptyStateActionLabel?: string;
  onOpenLink: (link: string, item: SharedResourceItem) => void;
  onOpenMenu: (event: MouseEvent<HTMLElement>, item: SharedResourceItem) => void;
  onLoadMore: (page: number) => void;
  onEmptyStateAction?: () => void;
}

function HtmlThumbnail({ item }: { item: SharedResourceItem }) {
  return (
    <div className="share-thumb" aria-hidden>
      <div className="share-thumb-line" />
      <div className="share-thumb-label">OSTREL SHARE</div>
      <div className="share-thumb-title">{shareRecordTitle(item)}</div>
      <div className="share-thumb-meta">HTML · {shareSizeText(item.file_size)}</div>
      <div className="share-thumb-bars"><span /><span /><span /></div>
    </div>
  );
}

function Row({ item, lang, onOpenLink, onOpenMenu }: { item: SharedResourceItem; lang: UiLanguage } & Pick<SharedResourceListProps, 'onOpenLink' | 'onOpenMenu'>) {
  const title = shareRecordTitle(item);
  const link = item.share_link?.trim() ?? '';
  return (
    <div className="share-records-row" role="row" data-share-code={item.share_code}>
      <div className="share-records-content" role="cell">
        {isHtmlShareRecord(item) ? <HtmlThumbnail item={item} /> : null}
        <div className="share-records-text">
          <div className="share-records-title" title={title}>
            {item.share_type === 'skill' ? <span className="share-records-skill-icon" aria-hidden>✦</span> : null}
            {title}
          </div>
          <button type="button" className="share-records-link" disabled={!link} onClick={() => link && onOpenLink(link, item)}>
            {link || t('shareRecords.linkUnavailable', lang)}
          </button>
          <div className="share-records-line">{shareRecordPasscodeLine(item, lang)}</div>
          <div className="share-records-line">{shareRecordValidityLine(item, lang)}</div>
        </div>
      </div>
      <div role="cell">{shareRecordTime(item)}</div>
      <div role="cell"><span className={`share-status-chip share-status-${item.status}`}>{shareStatusLabel(item.status, lang)}</span></div>
      <div role="cell" className="share-records-manage">
        <button type="button" className="share-records-more" aria-label={t('shareRecords.moreActions', lang)} title={t('shareRecords.moreActions', lang)}
          aria-haspopup="menu" onClick={(event) => onOpenMenu(event, item)}>⋯</button>
      </div>
    </div>
  );
}

export function SharedResourceList(props: SharedResourceListProps) {
  const { uiLanguage: lang, items, loading } = props;
  if (loading && items.length === 0) {
    return <div className="share-records-loading"><span className="drawer-spinner" aria-hidden /> {props.loadingText ?? t('shareRecords.loading', lang)}</div>;
  }
  return (
    <div className="share-records">
      {props.error ? <div role="alert" className="share-error">{props.error}</div> : null}
      {items.length === 0 ? (
        props.error ? null : (
          <div className="share-records-empty">
            <div className="share-records-empty-icon" aria-hidden>🔗</div>
            <strong>{props.emptyStateTitle ?? props.emptyStateText ?? t('shareRecords.emptyTitle', lang)}</strong>
            <p>{props.emptyStateDescription ?? t('shareRecords.emptyDescription', lang)}</p>
            {props.emptyStateActionLabel && props.onEmptyStateAction ? (
              <button type="button" onClick={props.onEmptyStateAction}>{props.emptyStateActionLabel}</button>
            ) : null}
          </div>
        )
      ) : (
        <div className="share-records-scroll">
          <div className="share-records-table" role="table">
            <div className="share-records-head" role="row">
              <div role="columnheader">{t('shareRecords.column.content', lang)}</div>
              <div role="columnheader">{t('shareRecords.column.time', lang)}</div>
              <div role="columnheader">{t('shareRecords.column.status', lang)}</div>
              <div role="columnheader" className="share-records-manage">{t('shareRecords.column.manage', lang)}</div>
            </div>
            {items.map((item) => <Row key={item.share_code} item={item} lang={lang} onOpenLink={props.onOpenLink} onOpenMenu={props.onOpenMenu} />)}
          </div>
        </div>
      )}
      {props.appendError ? (
        <div className="share-records-append-error">
          <div role="alert" className="share-error">{props.appendError}</div>
          <button type="button" disabled={loading} onClick={() => props.onLoadMore(props.page + 1)}>{t('shareRecords.retry', lang)}</button>
        </div>
      ) : items.length > 0 && items.length < props.total ? (
        <button type="button" className="share-records-more-pages" disabled={loading} onClick={() => props.onLoadMore(props.page + 1)}>
          {loading ? t('shareRecords.loadingMore', lang) : t('shareRecords.loadMore', lang)}
        </button>
      ) : null}
    </div>
  );
}
