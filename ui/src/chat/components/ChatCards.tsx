import { memo, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { buildApprovalCard, type ApprovalCardContext } from '../../cards/approvalCard';
import { errorBannerText } from '../../cards/errorBanner';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import '../../i18n/entries/cards';
import type { UiLanguage } from '../../i18n/types';
import { decodeEscapes } from '../../text/escapes';
import type { ApprovalEventPayload, AskEventPayload } from '../../generated/records';
import { STALL_AFTER_MS } from '../runtime/recovery';
import type { AskResult, ChatError } from '../runtime/types';

export interface ChatCardsProps {
  uiLanguage: UiLanguage;
  pendingAsk: AskEventPayload | null;
  pendingApproval: ApprovalEventPayload | null;
  error: ChatError | null;
  /** The running answer has sent nothing for a while. */
  stalled?: boolean;
  sessionWorkspacePath?: string | null;
  homeDir?: string | null;
  submitAskResponse: (result: AskResult) => void;
  cancelAsk: () => void;
  stopChat: () => void;
  submitApprovalResponse: (approved: boolean, rememberForSession: boolean) => void;
  /** The clock of the rate-limit banner. */
  now?: () => Date;
}

/**
 * A card that appeared takes the focus, as the user's next step is there: the card itself, so that a key
 * meant for the composer answers nothing; Tab then reaches its buttons. Not from an open dialog or drawer.
 */
function useCardFocus(card: RefObject<HTMLElement | null>, key: string): void {
  useEffect(() => {
    const el = card.current;
    if (!el || document.activeElement?.closest('[aria-modal="true"]')) return;
    el.focus({ preventScroll: true });
    el.scrollIntoView?.({ block: 'nearest' });
  }, [card, key]);
}

function QuestionCard({ ask, uiLanguage, submitAskResponse, cancelAsk, stopChat }: { ask: AskEventPayload } & Pick<ChatCardsProps, 'uiLanguage' | 'submitAskResponse' | 'cancelAsk' | 'stopChat'>) {
  const [chosen, setChosen] = useState<string[]>([]);
  useEffect(() => setChosen([]), [ask.tool_call_id]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      cancelAsk();
      setChosen([]);
      stopChat();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [cancelAsk, stopChat]);
  const box = useRef<HTMLElement | null>(null);
  useCardFocus(box, `${ask.request_id}:${ask.tool_call_id}`);
  const single = ask.kind === 'single_select';
  const options = ask.options ?? [];
  const click = (id: string) => {
    if (single) submitAskResponse({ kind: 'selected', value: id });
    else setChosen((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));
  };
  return (
    <section ref={box} tabIndex={-1} className="chat-card question-card" aria-label={t('cards.question.header', uiLanguage)}>
      <header>{t('cards.question.header', uiLanguage)}</header>
      <p className="card-text">{decodeEscapes(ask.question)}</p>
      <div className="card-options">
        {options.map((option) => (
          <button
            key={option.id}
            type="button"
            aria-pressed={chosen.includes(option.id)}
            title={t('cards.question.submitOption', uiLanguage, { id: option.id })}
            onClick={() => click(option.id)}
          >
            {decodeEscapes(option.label)}
          </button>
        ))}
      </div>
      <div className="card-actions">
        {!single && options.length > 0 && (
          <>
            <button type="button" disabled={chosen.length === 0} onClick={() => submitAskResponse({ kind: 'selected_many', value: chosen })}>
              {t('cards.question.submitSelected', uiLanguage, { count: chosen.length })}
            </button>
            <button type="button" onClick={() => setChosen([])}>
              {t('cards.question.clear', uiLanguage)}
            </button>
          </>
        )}
        {(!single || options.length === 0) && (
          <button type="button" onClick={cancelAsk}>
            {t('cards.question.cancel', uiLanguage)}
          </button>
        )}
      </div>
    </section>
  );
}

function ApprovalCard({ approval, uiLanguage, context, submitApprovalResponse }: { approval: ApprovalEventPayload; uiLanguage: UiLanguage; context: ApprovalCardContext; submitApprovalResponse: ChatCardsProps['submitApprovalResponse'] }) {
  const card = useMemo(() => buildApprovalCard(approval, uiLanguage, context), [approval, uiLanguage, context]);
  const [showDetails, setShowDetails] = useState(false);
  const [remember, setRemember] = useState(card?.rememberDefaultChecked ?? false);
  useEffect(() => setRemember(card?.rememberDefaultChecked ?? false), [approval.tool_call_id, approval.request_id, card?.rememberDefaultChecked]);
  const box = useRef<HTMLElement | null>(null);
  useCardFocus(box, `${approval.request_id}:${approval.tool_call_id}`);
  if (!card) return null;
  return (
    <section ref={box} tabIndex={-1} className="chat-card approval-card" aria-label={t('cards.approval.header', uiLanguage)}>
      <header>{t('cards.approval.header', uiLanguage)}</header>
      <p className="card-headline">{decodeEscapes(card.headline || approval.question)}</p>
      {card.reasonSummary && <p className="card-text">{decodeEscapes(card.reasonSummary)}</p>}
      <div className="card-badges">
        {card.badges.map((badge) => (
          <span key={badge.text} className={`badge badge-${badge.tone}`}>
            {badge.text}
          </span>
        ))}
      </div>
      {card.details.length > 0 && (
        <>
          <button type="button" className="link-button" onClick={() => setShowDetails(!showDetails)}>
            {t(showDetails ? 'cards.approval.hideDetails' : 'cards.approval.details', uiLanguage)}
          </button>
          {showDetails && (
            <dl className="card-details">
              {card.details.map((detail) => (
                <div key={detail.label}>
                  <dt>{detail.label}</dt>
                  <dd>{detail.text}</dd>
                </div>
              ))}
            </dl>
          )}
        </>
      )}
      {card.rememberAvailable && (
        <label className="card-remember">
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
          {card.rememberLabel}
        </label>
      )}
      <div className="card-actions">
        <button type="button" className="primary" onClick={() => submitApprovalResponse(true, card.rememberAvailable && remember)}>
          {t('cards.approval.continue', uiLanguage)}
        </button>
        <button type="button" onClick={() => submitApprovalResponse(false, false)}>
          {t('cards.approval.notNow', uiLanguage)}
        </button>
      </div>
    </section>
  );
}

/** The question and approval cards and the error banner after the last message. */
export const ChatCards = memo(function ChatCards(props: ChatCardsProps) {
  const context = useMemo(
    () => ({ sessionWorkspacePath: props.sessionWorkspacePath, homeDir: props.homeDir }),
    [props.sessionWorkspacePath, props.homeDir],
  );
  if (!props.pendingAsk && !props.pendingApproval && !props.error && !props.stalled) return null;
  const now = props.now ?? (() => new Date());
  return (
    <div className="chat-cards">
      {props.pendingAsk && <QuestionCard ask={props.pendingAsk} {...props} />}
      {props.pendingApproval && (
        <ApprovalCard approval={props.pendingApproval} uiLanguage={props.uiLanguage} context={context} submitApprovalResponse={props.submitApprovalResponse} />
      )}
      {props.stalled && (
        <div className="chat-stall-notice" role="status">
          {t('chat.stalled', props.uiLanguage, { seconds: STALL_AFTER_MS / 1000 })}
        </div>
      )}
      {props.error && (
        <div className="chat-error-banner" role="alert">
          {errorBannerText(props.error, props.uiLanguage, now())}
        </div>
      )}
    </div>
  );
});
