import { hasVisibleText } from '../../text/blank';
import './chat.css';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap } from '../../render/imageSources';
import type { ChatMessageRecord, ProgressItem, ProgressMap } from '../progress/types';
import { ChatCards, type ChatCardsProps } from './ChatCards';
import { ChatMessage, TurnCopyWrapper, TurnEnd, type SourceClick } from './ChatMessage';
import { SaveProblemBanner } from './SaveProblemBanner';
import type { FailureContext } from '../../errors/friendlyError';
import { failureStart } from './failedTurnContent';
import { splitShownFailure } from './failedTurnText';
import { computeMessageListWindow, MESSAGE_GAP_PX } from './messageWindow';
import type { ShareFileRequest } from './OutputFileCard';
import { StreamingResponse, type RuntimeTiming } from './StreamingResponse';
import { useSelectionMenu, type ContextSnippetInput } from './useSelectionMenu';

export interface ChatMessageListProps extends Omit<ChatCardsProps, 'uiLanguage'> {
  scrollAreaRef?: Ref<HTMLDivElement>;
  scrollViewportRef: Ref<HTMLDivElement>;
  messagesContentRef: Ref<HTMLDivElement>;
  showScrollButton: boolean;
  onScrollButtonClick: () => void;
  showSessionLoadingSkeleton: boolean;
  messages: ChatMessageRecord[];
  activeAssistantMessageId: string | null;
  progressHistory: ProgressItem[];
  progressByMessageId: ProgressMap;
  isLoading: boolean;
  activeRuntimeTiming?: RuntimeTiming | null;
  uiLanguage: UiLanguage;
  /** Where the failed requests went, for the texts of their failures. */
  failureContext?: FailureContext;
  sessionId: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  imageAssets: ImageAssetMap;
  onToolClick?: (entry: ProgressItem) => void;
  onSourceClick?: SourceClick;
  onEditLastUserMessage?: (messageId: string, text: string) => Promise<void> | void;
  onAddContextSnippet?: (snippet: ContextSnippetInput) => void;
  onShareFile?: (request: ShareFileRequest) => void;
}

/** Whether a stored assistant message is drawn as a turn timeline rather than a plain message. */
export function showsAsTurn(message: ChatMessageRecord, progress: ProgressItem[] | undefined): boolean {
  if (message.role !== 'assistant') return false;
  if (progress && progress.length > 0) return true;
  return !!message.requestId && hasVisibleText(message.content) && !message.toolInvocations?.length && !message.artifacts?.length;
}

/** Measures its element on mount and on every size change. */
function Measured({ id, onHeight, style, children }: { id: string; onHeight: (id: string, h: number) => void; style?: React.CSSProperties; children: ReactNode }) {
  const ref = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    onHeight(id, el.getBoundingClientRect().height);
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => onHeight(id, el.getBoundingClientRect().height));
    observer.observe(el);
    return () => observer.disconnect();
  }, [id, onHeight]);
  return (
    <div ref={ref} style={style}>
      {children}
    </div>
  );
}

function setRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

// The viewport element, held here for the window of drawn messages and handed on to the
// scroll controller's ref.
function useViewportElement(forward: Ref<HTMLDivElement>) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const ref = useCallback(
    (el: HTMLDivElement | null) => {
      setElement(el);
      setRef(forward, el);
    },
    [forward],
  );
  return [element, ref] as const;
}

function useViewportMetrics(el: HTMLDivElement | null, sessionId: string | null) {
  const [metrics, setMetrics] = useState({ scrollTop: 0, viewportHeight: 0 });
  useEffect(() => {
    if (!el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      setMetrics((prev) => {
        const next = { scrollTop: el.scrollTop, viewportHeight: el.clientHeight };
        const same = Math.abs(prev.scrollTop - next.scrollTop) < 1 && Math.abs(prev.viewportHeight - next.viewportHeight) < 1;
        return same ? prev : next;
      });
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener('scroll', onScroll, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(read) : null;
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [el, sessionId]);
  return metrics;
}

/** The conversation: a windowed list of messages and turns, then the cards, with the "New content" pill. */
export const ChatMessageList = memo(function ChatMessageList(props: ChatMessageListProps) {
  const { messages, uiLanguage, failureContext } = props;
  const [heights, setHeights] = useState<Map<string, number>>(new Map());
  const [viewport, viewportRef] = useViewportElement(props.scrollViewportRef);
  const metrics = useViewportMetrics(viewport, props.sessionId);
  useEffect(() => setHeights(new Map()), [props.sessionId]);
  useEffect(() => {
    // Heights of messages that left the list are dropped.
    setHeights((prev) => {
      const ids = new Set(messages.map((m) => m.id));
      const kept = [...prev].filter(([id]) => ids.has(id));
      return kept.length === prev.size ? prev : new Map(kept);
    });
  }, [messages]);
  const onHeight = useCallback((id: string, height: number) => {
    setHeights((prev) => {
      const old = prev.get(id);
      if (old !== undefined && Math.abs(old - height) < 1) return prev;
      return new Map(prev).set(id, height);
    });
  }, []);
  const win = useMemo(
    () => computeMessageListWindow({ count: messages.length, heightAt: (i) => heights.get(messages[i].id), ...metrics }),
    [messages, heights, metrics],
  );
  const quotingDisabled = !!props.pendingAsk || !!props.pendingApproval;
  const listRef = useRef<HTMLDivElement | null>(null);
  const menu = useSelectionMenu(listRef, quotingDisabled, props.onAddContextSnippet);
  const lastUserIndex = messages.map((m) => m.role).lastIndexOf('user');
  // A failed turn already says what went wrong in its message: the banner would say it twice.
  const last = messages[messages.length - 1];
  const failureShown = last?.role === 'assistant' && last.completionStatus === 'error' && failureStart(last.content) !== null;
  const error = failureShown ? null : props.error;
  const hasCards = !!props.pendingAsk || !!props.pendingApproval || !!error || !!props.stalled;

  const view = (stored: ChatMessageRecord, index: number) => {
    // The failure line is drawn apart from the answer's text, below it with the cut note.
    const { message, failure, ended } = splitShownFailure(stored, uiLanguage, failureContext);
    // In each branch at the same place, so the turn that ends keeps the element the streaming one had.
    const end = message.role === 'assistant' ? <TurnEnd message={message} failure={failure} ended={ended} uiLanguage={uiLanguage} /> : null;
    const common = {
      uiLanguage,
      sessionId: props.sessionId,
      sessionWorkspacePath: props.sessionWorkspacePath,
      localBaseDirs: props.localBaseDirs,
      imageAssets: props.imageAssets,
      onToolClick: props.onToolClick,
      onSourceClick: props.onSourceClick,
      onShareFile: props.onShareFile,
      requestId: message.requestId,
    };
    if (message.role === 'assistant' && message.id === props.activeAssistantMessageId) {
      return (
        <TurnCopyWrapper content={stored.content} uiLanguage={uiLanguage}>
          <StreamingResponse {...common} progressHistory={props.progressHistory} isStreaming activeRuntimeTiming={props.activeRuntimeTiming} fallbackText={message.content} />
          {end}
        </TurnCopyWrapper>
      );
    }
    const progress = props.progressByMessageId[message.id];
    if (showsAsTurn(stored, progress)) {
      return (
        <TurnCopyWrapper content={stored.content} summary={message.executionSummary} uiLanguage={uiLanguage}>
          <StreamingResponse {...common} progressHistory={progress ?? []} isStreaming={false} fallbackText={message.content} finalText={message.content} />
          {end}
        </TurnCopyWrapper>
      );
    }
    return (
      <>
        <ChatMessage
          message={message}
          {...common}
          isLastUserMessage={index === lastUserIndex}
          onEditLastUserMessage={props.onEditLastUserMessage}
        />
        {end}
      </>
    );
  };

  return (
    <div className="chat-area" ref={props.scrollAreaRef}>
      {/* Focusable, so that a keyboard can scroll a long answer. */}
      <div className="chat-viewport" ref={viewportRef} tabIndex={0} role="region" aria-label={t('chat.conversation', uiLanguage)}>
        <div className="chat-lane" ref={props.messagesContentRef}>
          {props.showSessionLoadingSkeleton && (
            <div className="loading-skeleton" aria-busy="true">
              <div className="bar" />
              <div className="bar" />
              <div className="bar short" />
            </div>
          )}
          <div ref={listRef} className="message-list">
            <div style={{ height: win.offsetTop }} />
            {messages.slice(win.startIndex, win.endIndex).map((message, i) => {
              const index = win.startIndex + i;
              return (
                <Measured
                  key={message.id}
                  id={message.id}
                  onHeight={onHeight}
                  style={{ marginTop: i === 0 ? 0 : MESSAGE_GAP_PX }}
                >
                  <div className={`message-row message-row-${message.role}`} data-chat-message-id={message.id} data-chat-message-role={message.role}>
                    {view(message, index)}
                  </div>
                </Measured>
              );
            })}
            <div style={{ height: win.offsetBottom }} />
            {props.isLoading && !props.activeAssistantMessageId && (
              <StreamingResponse progressHistory={props.progressHistory} isStreaming uiLanguage={uiLanguage} imageAssets={props.imageAssets} activeRuntimeTiming={props.activeRuntimeTiming} />
            )}
          </div>
          {hasCards && (
            <div style={{ marginTop: messages.length > 0 ? MESSAGE_GAP_PX : 0 }}>
              <ChatCards {...props} error={error} />
            </div>
          )}
          <SaveProblemBanner sessionId={props.sessionId} uiLanguage={uiLanguage} />
        </div>
      </div>
      {menu.node(t('composer.addToChat', uiLanguage))}
      {props.showScrollButton && (
        <button type="button" className="new-content-pill" onClick={props.onScrollButtonClick}>
          ↓ {t('chat.newContent', uiLanguage)}
        </button>
      )}
    </div>
  );
});
