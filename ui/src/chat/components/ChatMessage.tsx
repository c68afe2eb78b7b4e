import { hasVisibleText } from '../../text/blank';
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { FileIcon } from '../../frame/icons';
import { useToolbar } from '../../frame/toolbar';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import { failureTextIn } from '../../i18n/pageText';
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap } from '../../render/imageSources';
import { isLocalImagePath, isRemoteImage } from '../../render/imageSources';
import { prepareFinishedAnswer } from '../../render/prepareText';
import { messageGallery } from '../../render/toolImages';
import { cut } from '../../text/cut';
import { answerCutOff, type AnswerCutOff, type ChatMessageRecord } from '../progress/types';
import { LazyAssistantMarkdown } from './LazyAssistantMarkdown';
import { ImageGallery } from './ImageGallery';
import { isLocalFileArtifact, OutputFileCard, type ShareFileRequest } from './OutputFileCard';
import { SourceCardsList } from './SourceCardsList';
import { ToolInvocationCard } from './ToolInvocationCard';
import { formatTurnDuration } from './turnLabels';
import { forgetTurnEndedHere, turnEndedHere } from '../runtime/turnEndsHere';

export type SourceClick = (sourceId: string, contextText: string, requestId?: string) => void;

export interface ChatMessageProps {
  message: ChatMessageRecord;
  uiLanguage: UiLanguage;
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  imageAssets: ImageAssetMap;
  onSourceClick?: SourceClick;
  isLastUserMessage?: boolean;
  onEditLastUserMessage?: (messageId: string, text: string) => Promise<void> | void;
  onShareFile?: (request: ShareFileRequest) => void;
  /** Writes text to the clipboard. */
  copyText?: (text: string) => Promise<void>;
}

const COPIED_MS = 3000;
const ACTIONS_LINGER_MS = 120;

export const defaultCopyText = (text: string) => navigator.clipboard.writeText(text);

/** A snippet chip's text: 120 characters at most, a longer one its first 117 and "...". */
export function snippetChipText(text: string): string {
  return text.length > 120 ? `${text.slice(0, 117).trim()}...` : text;
}

/** Shows "Copied" for a while after a successful copy. */
export function useCopy(copyText: (text: string) => Promise<void>) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async (text: string) => {
    try {
      await copyText(text);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      console.error('Failed to copy:', error);
    }
  };
  return { copied, copy };
}

/** Shown while hovered and for `lingerMs` after the pointer leaves. */
export function useHover(lingerMs: number) {
  const [hovered, setHovered] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return {
    hovered,
    onMouseEnter: () => {
      clearTimeout(timer.current);
      setHovered(true);
    },
    onMouseLeave: () => {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setHovered(false), lingerMs);
    },
  };
}

function EditForm({ message, uiLanguage, failure, onSend, onCancel }: { message: ChatMessageRecord; uiLanguage: UiLanguage; failure: unknown; onSend: (text: string) => Promise<void>; onCancel: () => void }) {
  const [text, setText] = useState(message.content);
  const [sending, setSending] = useState(false);
  const empty = text.trim() === '' && !(message.attachments?.length || message.contextSnippets?.length);
  const send = async () => {
    if (sending || empty) return;
    setSending(true);
    try {
      await onSend(text);
    } finally {
      setSending(false);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    } else if (event.key === 'Escape') {
      onCancel();
    }
  };
  return (
    <form className="message-edit" onSubmit={(e) => (e.preventDefault(), void send())}>
      <textarea autoFocus dir="auto" rows={Math.min(8, Math.max(1, text.split('\n').length))} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKeyDown} />
      {failure !== null && (
        <p className="field-error" role="alert">
          {failureTextIn(failure, uiLanguage)}
        </p>
      )}
      <div className="message-edit-actions">
        <button type="button" aria-label={t('chat.edit.cancelLabel', uiLanguage)} onClick={onCancel}>
          {t('chat.edit.cancel', uiLanguage)}
        </button>
        <button type="submit" aria-label={t('chat.edit.sendLabel', uiLanguage)} disabled={sending || empty}>
          {t('chat.edit.send', uiLanguage)}
        </button>
      </div>
    </form>
  );
}

function AnswerContent(props: ChatMessageProps) {
  const { message, uiLanguage, imageAssets } = props;
  const prepared = useMemo(() => prepareFinishedAnswer(message.content, uiLanguage, imageAssets), [message.content, uiLanguage, imageAssets]);
  return (
    <>
      <LazyAssistantMarkdown
        content={prepared.text}
        variant="message"
        uiLanguage={uiLanguage}
        sessionId={props.sessionId}
        requestId={message.requestId}
        sourceReferenceContext={message.content}
        onSourceClick={props.onSourceClick}
        imageAssetMap={imageAssets}
        localBaseDir={props.sessionWorkspacePath}
        localBaseDirs={props.localBaseDirs}
      />
      {prepared.visibleSources.length > 0 && (
        <SourceCardsList sources={prepared.visibleSources} contextText={message.content} uiLanguage={uiLanguage} requestId={message.requestId} onSourceClick={props.onSourceClick} />
      )}
    </>
  );
}

/** One stored message with its attachments, answer, images, files, tool cards and actions. */
export const ChatMessage = memo(function ChatMessage(props: ChatMessageProps) {
  const { message, uiLanguage, imageAssets } = props;
  const isUser = message.role === 'user';
  const [editing, setEditing] = useState(false);
  // Why the last send of the edit failed; the form stays open with it.
  const [editFailure, setEditFailure] = useState<unknown>(null);
  // An edit closed without sending gives the focus back to the button that opened it.
  const editButton = useRef<HTMLButtonElement | null>(null);
  const [refocusEdit, setRefocusEdit] = useState(false);
  useEffect(() => {
    if (!refocusEdit || editing) return;
    setRefocusEdit(false);
    editButton.current?.focus();
  }, [refocusEdit, editing]);
  const hover = useHover(ACTIONS_LINGER_MS);
  const { copied, copy } = useCopy(props.copyText ?? defaultCopyText);
  const context = { sessionId: props.sessionId, localBaseDir: props.sessionWorkspacePath, localBaseDirs: props.localBaseDirs, imageAssetMap: imageAssets };
  const gallery = useMemo(() => messageGallery(message, imageAssets), [message, imageAssets]);
  const attachments = message.attachments ?? [];
  const fileAttachments = attachments.filter((a) => !isLocalImagePath(a.path, a.mimeType) && !isRemoteImage(a.path, a.mimeType));
  const turn = formatTurnDuration(message.executionSummary, uiLanguage);
  const canEdit = isUser && !!props.isLastUserMessage && !!props.onEditLastUserMessage;

  const resend = async (text: string) => {
    setEditFailure(null);
    try {
      await props.onEditLastUserMessage?.(message.id, text);
      setEditing(false);
    } catch (error) {
      console.error('Failed to edit message:', error);
      setEditFailure(error);
    }
  };

  let body: ReactNode;
  if (editing) {
    body = <EditForm message={message} uiLanguage={uiLanguage} failure={editFailure} onSend={resend} onCancel={() => {
      setEditing(false);
      setEditFailure(null);
      setRefocusEdit(true);
    }} />;
  } else if (isUser) {
    body = (
      <div className="user-bubble">
        {gallery.length > 0 && <ImageGallery sources={gallery} uiLanguage={uiLanguage} compact context={context} />}
        {fileAttachments.map((a) => (
          <span key={a.id} className="chip" title={a.path}>
            <FileIcon /> {a.name}
          </span>
        ))}
        {(message.contextSnippets ?? []).map((s) => (
          <span key={s.id} className="chip" title={cut(s.text, 200)}>
            ❝ {snippetChipText(s.text)}
          </span>
        ))}
        {message.content && <div className="user-text" dir="auto">{message.content}</div>}
      </div>
    );
  } else {
    const files = (message.artifacts ?? []).filter(isLocalFileArtifact);
    body = (
      <div className="assistant-body">
        {message.content && <AnswerContent {...props} />}
        {gallery.length > 0 && <ImageGallery sources={gallery} uiLanguage={uiLanguage} compact context={context} />}
        {files.map((f) => (
          <OutputFileCard
            key={f.pathOrUrl}
            path={f.pathOrUrl!}
            title={f.label || t('chat.localFile', uiLanguage)}
            kind="file"
            sessionId={props.sessionId}
            sessionWorkspacePath={props.sessionWorkspacePath}
            localBaseDirs={props.localBaseDirs}
            uiLanguage={uiLanguage}
            onShareFile={props.onShareFile}
          />
        ))}
        {(message.toolInvocations ?? [])
          .filter((inv) => (inv.toolName ?? '').trim().toLowerCase() !== 'user')
          .map((inv, i) => (
            <ToolInvocationCard key={inv.toolCallId ?? i} invocation={inv} uiLanguage={uiLanguage} />
          ))}
      </div>
    );
  }

  const showActions = !editing && (hover.hovered || copied);
  return (
    <div
      className={`chat-message chat-message-${message.role}`}
      data-chat-message-id={message.id}
      data-chat-message-role={message.role}
      onMouseEnter={hover.onMouseEnter}
      onMouseLeave={hover.onMouseLeave}
    >
      {body}
      {!editing && (
        <MessageActions shown={showActions} uiLanguage={uiLanguage} hasActions={!!message.content || canEdit}>
          {copied ? <span>{t('chat.copied', uiLanguage)}</span> : turn && <span title={turn.tooltip}>{turn.label}</span>}
          {message.content && (
            <button type="button" aria-label={t('chat.copyLabel', uiLanguage)} onClick={() => void copy(message.content)}>
              {t('chat.copy', uiLanguage)}
            </button>
          )}
          {canEdit && (
            <button ref={editButton} type="button" aria-label={t('chat.editLabel', uiLanguage)} onClick={() => setEditing(true)}>
              {t('chat.edit', uiLanguage)}
            </button>
          )}
        </MessageActions>
      )}
    </div>
  );
});

const CUT_OFF_NOTES: Record<AnswerCutOff, string> = {
  output_limit: 'chat.cutOff.outputLimit',
  stream_closed: 'chat.cutOff.streamClosed',
};

/**
 * Under an answer: why it ended short, if it did. The failure line of a failed or interrupted turn
 * ("Error: ..."), the page's line for a turn stopped or cancelled before any text came ("Stopped."),
 * or the note that the model server stopped it at its output limit or that its stream was closed
 * mid-answer. An answer drawn
 * while it runs holds them in a polite live region, there from its start (and kept while it streams
 * and ends): a screen reader says a line once, as it appears. An answer drawn when it had ended (a
 * chat opened, a reload) says nothing, neither then nor when the page's language changes its words.
 */
export function TurnEnd({ message, failure, ended, uiLanguage }: { message: ChatMessageRecord; failure: string | null; ended?: string; uiLanguage: UiLanguage }) {
  // Drawn running, or first drawn ended but its turn ended here (one that failed before the page
  // drew it running): its end is news. A queued turn's cancel line is stored without a status: drawn
  // with it, that turn had ended before.
  const drawnRunning = useRef((!message.completionStatus && ended === undefined) || turnEndedHere(message.id)).current;
  // A region the screen reader has not met yet says nothing of what it already holds: a turn that
  // fails at once shows its line a frame after its region was drawn.
  const [met, setMet] = useState(!drawnRunning);
  useEffect(() => {
    if (met) return;
    const frame = requestAnimationFrame(() => setMet(true));
    return () => cancelAnimationFrame(frame);
  }, [met]);
  // Once drawn it is forgotten when it goes (its chat switched away, even before a frame ran): the
  // chat opened again later says nothing.
  useEffect(() => () => forgetTurnEndedHere(message.id), [message.id]);
  const cutOff = answerCutOff(message.cutOff);
  return (
    <div className="turn-end" aria-live={drawnRunning ? 'polite' : undefined}>
      {met && failure !== null && <p className="turn-failure" dir="auto">{failure}</p>}
      {met && ended !== undefined && <p className="turn-ended">{ended}</p>}
      {met && cutOff && (
        <p className="answer-cut-off" role="note">
          {t(CUT_OFF_NOTES[cutOff], uiLanguage)}
        </p>
      )}
    </div>
  );
}

/** The copy action around a turn's timeline: the copy button lingers 3 seconds after the pointer leaves. */
export function TurnCopyWrapper({ content, summary, uiLanguage, copyText, children }: { content: string; summary?: ChatMessageRecord['executionSummary']; uiLanguage: UiLanguage; copyText?: (text: string) => Promise<void>; children: ReactNode }) {
  const hover = useHover(COPIED_MS);
  const { copied, copy } = useCopy(copyText ?? defaultCopyText);
  const turn = formatTurnDuration(summary, uiLanguage);
  const copyable = hasVisibleText(content);
  return (
    <div className="turn-copy-wrapper" onMouseEnter={hover.onMouseEnter} onMouseLeave={hover.onMouseLeave}>
      {children}
      <MessageActions shown={(hover.hovered || copied) && copyable} uiLanguage={uiLanguage} hasActions={copyable}>
        {copied ? <span>{t('chat.copied', uiLanguage)}</span> : turn && <span title={turn.tooltip}>{turn.label}</span>}
        {copyable && (
          <button type="button" aria-label={t('chat.copyLabel', uiLanguage)} onClick={() => void copy(content)}>
            {t('chat.copy', uiLanguage)}
          </button>
        )}
      </MessageActions>
    </div>
  );
}

/**
 * A message's actions as a toolbar: one Tab stop, the arrow keys between its buttons. Drawn while the
 * message is hovered or the focus is inside the bar; always in the accessibility tree.
 */
function MessageActions({ shown, hasActions, uiLanguage, children }: { shown: boolean; hasActions: boolean; uiLanguage: UiLanguage; children: ReactNode }) {
  const bar = useRef<HTMLDivElement | null>(null);
  useToolbar(bar);
  return (
    <div ref={bar} className={shown ? 'message-actions shown' : 'message-actions'}
      {...(hasActions ? { role: 'toolbar', 'aria-label': t('chat.actionsLabel', uiLanguage) } : {})}>
      {children}
    </div>
  );
}
