import '../chat/components/chat.css';
import './drop.css';
import './composer.css';
import {
  memo, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState,
  type ChangeEvent, type ClipboardEvent, type FormEvent, type KeyboardEvent, type Ref,
} from 'react';
import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import type { Listen } from '../bridge/bridge';
import type { ApprovalEventPayload, AskEventPayload, ChatPermissionMode, EnqueueOptions } from '../chat/runtime/types';
import type { SessionFolderMountView } from '../chat/store/records';
import { ImageGallery } from '../chat/components/ImageGallery';
import type { ContextSnippetInput } from '../chat/components/useSelectionMenu';
import { FileIcon, FolderIcon, PaperclipIcon, PlusIcon, SendIcon } from '../frame/icons';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { imageSourceFromAttachment } from '../render/toolImages';
import type { ImageSource } from '../render/imageSources';
import { SessionFolderButton } from '../sessions/SessionFolderButton';
import { cutWithin } from '../text/cut';
import { addSnippet, mergeAttachments, type PickedFile } from './attachments';
import { failureMessage } from './failureMessage';
import { fitFieldHeight } from './fieldSize';
import { newChatId } from '../chat/react/chatIds';
import { addFolders, folderMountTooltip, removeFolderMount } from './folderMounts';
import {
  MAX_PASTED_IMAGES, PASTE_FAILED, PASTE_SESSION_INITIALIZING, PASTE_UNSUPPORTED,
  clipboardImages, encodePastedImages, pasteLimitNote, savedPastedFiles, type PastedImagePayload,
} from './pasteImages';
import { PermissionModeMenu } from './PermissionModeMenu';
import {
  DRAG_DROP_EVENT, DRAG_ENTER_EVENT, DRAG_LEAVE_EVENT, DRAG_OVER_EVENT, carriesFiles, droppedPaths, filesWithPaths, isForWindow, missingPathError,
} from './fileDrop';
import { contextRingView, type ContextUsageReading } from './contextRing';
import { applyMentionSuggestion, findMentionToken, mentionSuggestions, type MentionCatalogEntry, type MentionSuggestion } from './mentionToken';
import { decideSend, type SendGateInput } from './sendGate';

export const FILE_ACCEPT = '.pdf,.xlsx,.xls,.docx,.pptx,.png,.jpg,.jpeg,.gif,.webp,.svg,.txt,.csv,.json,.md,.zip,.skill';
const SHIFT_ENTER = 'Shift+Enter';
const MENU_CLOSE_DELAY_MS = 120;

export interface ComposerProps {
  uiLanguage: UiLanguage;
  sessionId: string | null;
  input: string;
  onInputChange: (text: string) => void;
  attachments: ChatAttachment[];
  onAttachmentsChange: (list: ChatAttachment[]) => void;
  contextSnippets: ContextSnippet[];
  onContextSnippetsChange: (list: ContextSnippet[]) => void;
  pendingAsk: AskEventPayload | null;
  pendingApproval: ApprovalEventPayload | null;
  isSessionLoading: boolean;
  /** A request of this session runs. */
  isRunning: boolean;
  isStopping: boolean;
  hasMessages: boolean;
  contextUsage: ContextUsageReading | null;
  mentionCatalog: MentionCatalogEntry[];
  sendGate: SendGateInput;
  /** Sends the text (or answers the pending question); the runtime's submit. */
  /** Answers whether the message was taken; a refused one gets its attachments and snippets back. */
  onSubmit: (options: Pick<EnqueueOptions, 'attachments' | 'contextSnippets' | 'uiLanguage'>) => void | Promise<boolean>;
  onStop: () => void;
  onStartSignIn?: () => void;
  onOpenEndpointSettings: () => void;
  /** The core's file picker; absent outside the desktop shell. */
  pickChatFiles?: () => Promise<PickedFile[]>;
  /** The shell's events (files dropped on the window); absent outside the desktop shell. */
  listen?: Listen;
  /** This window's label: the shell's drag events of other windows are ignored. */
  windowLabel?: string;
  newId?: () => string;
  /** Visible rows of the field (one unless given). */
  rows?: number;
  formRef?: Ref<HTMLFormElement>;
  /** The composer's own operations, for the conversation's "Add to chat". */
  handleRef?: Ref<ComposerHandle>;
  /** The session's mounted working folders. */
  folderMounts: SessionFolderMountView[];
  /** The core's folder picker adding mounts; absent outside the desktop shell. */
  addFolderMounts?: () => Promise<unknown>;
  /** Keeps only the given mounts. */
  replaceFolderMountIds: (ids: string[]) => Promise<unknown>;
  /** `save_pasted_images`; absent outside the desktop shell. */
  savePastedImages?: (sessionId: string, images: PastedImagePayload[]) => Promise<unknown>;
  permissionMode: ChatPermissionMode;
  onPermissionModeChange: (mode: ChatPermissionMode) => void;
  /** The session's folder, for the button that opens it. */
  sessionFolderPath: string | null;
  onOpenSessionFolder: (sessionId: string) => Promise<unknown>;
}

export interface ComposerHandle {
  /** Quotes a piece of the conversation, under the same rules as attachments. */
  addContextSnippet: (snippet: ContextSnippetInput) => void;
}

const FolderPlusIcon = () => (
  <span className="folder-plus-icon" aria-hidden="true">
    <FolderIcon />
    <PlusIcon />
  </span>
);

function ContextRing({ usage, uiLanguage }: { usage: ContextUsageReading | null; uiLanguage: UiLanguage }) {
  const view = contextRingView(usage, uiLanguage);
  const circumference = 2 * Math.PI * 7;
  return (
    <span className={`context-ring tone-${view.ringTone}`} title={view.tooltip}>
      <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden>
        <circle cx="9" cy="9" r="7" fill="none" strokeWidth="2" className="ring-track" />
        <circle
          cx="9" cy="9" r="7" fill="none" strokeWidth="2" className="ring-arc"
          strokeDasharray={`${(view.percentage / 100) * circumference} ${circumference}`} transform="rotate(-90 9 9)"
        />
      </svg>
      <span className={`ring-dot tone-${view.dotTone}`} />
    </span>
  );
}

/** The input area: text, attachments, quoted snippets, "@" mentions, the context ring and send or stop. */
export const Composer = memo(function Composer(props: ComposerProps) {
  const { uiLanguage: lang, pendingAsk, pendingApproval, isSessionLoading } = props;
  const newId = props.newId ?? (() => newChatId(''));
  const fieldRef = useRef<HTMLTextAreaElement | null>(null);
  const fileRef = useRef<HTMLInputElement | null>(null);
  const [error, setError] = useState('');
  const [caret, setCaret] = useState(0);
  const [focused, setFocused] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [menuDismissed, setMenuDismissed] = useState(false);
  const [isDragging, setIsDragging] = useState(false);
  const [isPastingImages, setIsPastingImages] = useState(false);
  // The text an input method is still composing; passed on only when the composition ends.
  const [composingText, setComposingText] = useState<string | null>(null);
  const composing = useRef(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pending = !!pendingAsk || !!pendingApproval;
  const addingBlocked = pending || isSessionLoading || isPastingImages;
  const folderMountMutationDisabled = addingBlocked || props.isRunning;

  useEffect(() => {
    setError('');
    setMenuDismissed(false);
  }, [props.sessionId]);
  useEffect(() => () => clearTimeout(blurTimer.current), []);
  useEffect(() => {
    if (pendingAsk && !pendingApproval) requestAnimationFrame(() => fieldRef.current?.focus());
  }, [pendingAsk, pendingApproval]);
  // A pending question or approval drops what was selected; nothing can be added until it is answered.
  const { attachments, contextSnippets, onAttachmentsChange, onContextSnippetsChange } = props;
  useEffect(() => {
    if (!pending) return;
    if (attachments.length > 0) onAttachmentsChange([]);
    if (contextSnippets.length > 0) onContextSnippetsChange([]);
  }, [pending, attachments.length, contextSnippets.length, onAttachmentsChange, onContextSnippetsChange]);

  const shownText = composingText ?? props.input;
  // The welcome screen's taller field gives way to one line when a conversation opens.
  useLayoutEffect(() => {
    if (fieldRef.current) fitFieldHeight(fieldRef.current);
  }, [shownText, props.rows]);

  const token = useMemo(() => (focused ? findMentionToken(props.input, caret) : null), [focused, props.input, caret]);
  const suggestions: MentionSuggestion[] = useMemo(() => mentionSuggestions(token, props.mentionCatalog), [token, props.mentionCatalog]);
  const menuOpen = suggestions.length > 0 && !pending && !menuDismissed;
  useEffect(() => setHighlight(0), [token?.token_start, token?.scope, suggestions.length]);

  const setText = (text: string, nextCaret: number) => {
    props.onInputChange(text);
    setCaret(nextCaret);
    requestAnimationFrame(() => fieldRef.current?.setSelectionRange(nextCaret, nextCaret));
  };

  const attach = (files: PickedFile[], source: 'picker' | 'drop' | 'paste') => {
    const now = latest.current.props;
    now.onAttachmentsChange(mergeAttachments(now.attachments, files, source, newId));
    setError('');
    fieldRef.current?.focus();
  };

  const addFiles = (files: PickedFile[], source: 'picker' | 'drop') => {
    if (latest.current.addingBlocked) return;
    attach(files, source);
  };

  const addContextSnippet = (snippet: ContextSnippetInput) => {
    if (addingBlocked) return;
    const next = addSnippet(props.contextSnippets, snippet, newId, Date.now());
    if (next === props.contextSnippets) return;
    props.onContextSnippetsChange(next);
    setError('');
    fieldRef.current?.focus();
  };
  useImperativeHandle(props.handleRef, () => ({ addContextSnippet }));

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (pending) return;
    const clip = clipboardImages(event.clipboardData);
    if (clip.files.length === 0) return;
    // Text on the clipboard with the images pastes as usual.
    if (!clip.hasText) event.preventDefault();
    if (addingBlocked) return;
    const sessionId = props.sessionId;
    if (!props.savePastedImages) return setError(PASTE_UNSUPPORTED);
    if (!sessionId) return setError(PASTE_SESSION_INITIALIZING);
    const save = props.savePastedImages;
    setIsPastingImages(true);
    setError('');
    void (async () => {
      try {
        const images = await encodePastedImages(clip.files.slice(0, MAX_PASTED_IMAGES));
        const saved = savedPastedFiles(await save(sessionId, images));
        if (!stillSession(sessionId)) return;
        attach(saved, 'paste');
        if (clip.files.length > MAX_PASTED_IMAGES) setError(pasteLimitNote(MAX_PASTED_IMAGES));
      } catch (failure) {
        setError(failureMessage(failure, PASTE_FAILED));
      } finally {
        setIsPastingImages(false);
      }
    })();
  };

  // An answer that arrives after the user switched conversations belongs to no shown session.
  const stillSession = (sessionId: string | null) => latest.current.props.sessionId === sessionId;

  const onAddFolderClick = async () => {
    const sessionId = props.sessionId;
    const outcome = await addFolders(
      { blocked: pending || isSessionLoading, sessionId, addFolderMounts: props.addFolderMounts },
      lang,
    );
    if (outcome === null || !stillSession(sessionId)) return;
    setError(outcome);
    if (outcome === '') fieldRef.current?.focus();
  };

  const onRemoveFolderMount = async (mountId: string) => {
    const sessionId = props.sessionId;
    const failure = await removeFolderMount(props.folderMounts, mountId, props.replaceFolderMountIds, lang);
    if (failure && stillSession(sessionId)) setError(failure);
  };

  // Files from the file field or an HTML drop need the absolute path the desktop web view gives them.
  const addFileObjects = (files: ArrayLike<File>, source: 'picker' | 'drop') => {
    if (addingBlocked) return;
    const { picked, missing } = filesWithPaths(files);
    if (picked.length > 0) addFiles(picked, source);
    if (missing > 0) setError(missingPathError(missing));
  };

  const onFileField = (event: ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    event.target.value = '';
    addFileObjects(files, 'picker');
  };

  // The drag listeners live as long as the composer, and handlers that finish after an
  // await: both read the props, guards and handlers of the latest render.
  const latest = useRef({ props, addingBlocked, addFiles, addFileObjects });
  latest.current = { props, addingBlocked, addFiles, addFileObjects };

  // HTML drags: entering a child element comes before leaving the last one, so
  // the overlay goes when the count of entered elements is back to zero.
  const htmlDragDepth = useRef(0);
  const endDrag = () => {
    htmlDragDepth.current = 0;
    setIsDragging(false);
  };

  const { listen, windowLabel = 'main' } = props;
  useEffect(() => {
    if (!listen) return;
    let closed = false;
    const stops: (() => void)[] = [];
    const on = (event: string, handle: (payload: unknown) => void) =>
      listen(event, (payload) => {
        if (isForWindow(payload, windowLabel)) handle(payload);
      }).then(
        (stop) => (closed ? stop() : stops.push(stop)),
        (failure) => console.warn('Failed to listen for dropped files:', failure),
      );
    void on(DRAG_ENTER_EVENT, () => setIsDragging(true));
    void on(DRAG_OVER_EVENT, () => setIsDragging(true));
    // The web view's own drag may never see its end when the shell took the drop.
    void on(DRAG_LEAVE_EVENT, endDrag);
    void on(DRAG_DROP_EVENT, (payload) => {
      endDrag();
      const files = droppedPaths(payload);
      if (files.length > 0) latest.current.addFiles(files, 'drop');
    });
    return () => {
      closed = true;
      stops.splice(0).forEach((stop) => stop());
    };
  }, [listen, windowLabel]);

  useEffect(() => {
    const onEnterOrOver = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer?.types)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
      if (event.type === 'dragenter') htmlDragDepth.current += 1;
      setIsDragging(true);
    };
    const onLeave = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer?.types)) return;
      htmlDragDepth.current = Math.max(0, htmlDragDepth.current - 1);
      if (htmlDragDepth.current === 0) setIsDragging(false);
    };
    const onDrop = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer?.types)) return;
      event.preventDefault();
      endDrag();
      latest.current.addFileObjects(event.dataTransfer?.files ?? [], 'drop');
    };
    window.addEventListener('dragenter', onEnterOrOver);
    window.addEventListener('dragover', onEnterOrOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onEnterOrOver);
      window.removeEventListener('dragover', onEnterOrOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  const onAttachClick = async () => {
    if (addingBlocked) return;
    if (!props.pickChatFiles) return fileRef.current?.click();
    const sessionId = props.sessionId;
    try {
      const picked = await props.pickChatFiles();
      if (picked.length > 0 && stillSession(sessionId)) addFiles(picked, 'picker');
    } catch (failure) {
      console.error('Failed to pick file:', failure);
      if (stillSession(sessionId)) fileRef.current?.click();
    }
  };

  const hasPayload = props.input.trim() !== '' || props.attachments.length > 0 || props.contextSnippets.length > 0;
  const submitDisabled = !!pendingApproval || isSessionLoading || isPastingImages || (pendingAsk ? props.input.trim() === '' : !hasPayload);

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    const gate = decideSend(props.sendGate);
    if (gate.kind !== 'send') {
      setError(t(gate.textKey, lang));
      if (gate.kind === 'start_sign_in') props.onStartSignIn?.();
      if (gate.kind === 'open_endpoint_settings') props.onOpenEndpointSettings();
      return;
    }
    if (pendingApproval || submitDisabled) return;
    const sent = { sessionId: props.sessionId, attachments: props.attachments, contextSnippets: props.contextSnippets };
    const taken = props.onSubmit({
      ...(sent.attachments.length > 0 ? { attachments: sent.attachments } : {}),
      ...(sent.contextSnippets.length > 0 ? { contextSnippets: sent.contextSnippets } : {}),
      uiLanguage: lang,
    });
    void taken?.then((ok) => {
      const now = latest.current.props;
      if (ok || !stillSession(sent.sessionId)) return;
      // Whatever was added since comes after what is given back.
      const giveBack = <T extends { id: string }>(back: T[], current: T[]) => [...back, ...current.filter((c) => !back.some((b) => b.id === c.id))];
      if (sent.attachments.length > 0) now.onAttachmentsChange(giveBack(sent.attachments, now.attachments));
      if (sent.contextSnippets.length > 0) now.onContextSnippetsChange(giveBack(sent.contextSnippets, now.contextSnippets));
    });
    if (hasPayload) {
      props.onAttachmentsChange([]);
      props.onContextSnippetsChange([]);
      setError('');
    }
  };

  const applySuggestion = (suggestion: MentionSuggestion) => {
    if (!token) return;
    const next = applyMentionSuggestion(props.input, token, suggestion);
    setText(next.text, next.caret);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || composing.current || event.keyCode === 229) return;
    if (menuOpen) {
      const n = suggestions.length;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        setHighlight((h) => (h + (event.key === 'ArrowDown' ? 1 : n - 1)) % n);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setMenuDismissed(true);
        return;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        event.preventDefault();
        applySuggestion(suggestions[highlight] ?? suggestions[0]);
        return;
      }
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      submit();
    }
  };

  const imageSources = props.attachments
    .map((a) => imageSourceFromAttachment(a, 'composer_attachment'))
    .filter((s): s is ImageSource => !!s);
  const imageIds = new Set(imageSources.map((s) => s.id));
  const fileAttachments = props.attachments.filter((a) => !imageSources.some((s) => s.pathOrUrl === a.path) && !imageIds.has(a.id));
  const placeholder = t(
    isSessionLoading ? 'composer.placeholder.loading' : pendingApproval ? 'composer.placeholder.approval' : pendingAsk ? 'composer.placeholder.answer' : 'composer.placeholder.default',
    lang,
  );
  const status = isSessionLoading ? 'composer.status.loading' : pendingAsk ? 'composer.status.waiting' : null;

  return (
    <>
    {isDragging && (
      <div className="drop-overlay" data-testid="drop-overlay">
        <div className="drop-overlay-title">{t('composer.drop.title', lang)}</div>
        <div className="drop-overlay-hint">{t('composer.drop.hint', lang)}</div>
      </div>
    )}
    <form ref={props.formRef} className="composer" onSubmit={submit}>
      <div className="composer-chips">
          {props.folderMounts.map((m) => (
            <span key={m.mountId} className={m.available ? 'chip folder-chip' : 'chip folder-chip unavailable'} title={folderMountTooltip(m)}>
              <FolderIcon /> {m.label || m.rootPath}
              {!m.available && <span className="badge">{t('composer.chip.unavailable', lang)}</span>}
              <button
                type="button"
                aria-label={t('composer.chip.removeFolder', lang)}
                title={t('composer.chip.removeFolder', lang)}
                disabled={folderMountMutationDisabled}
                onClick={() => void onRemoveFolderMount(m.mountId)}
              >
                ×
              </button>
            </span>
          ))}
          {!pending && fileAttachments.map((a) => (
            <span key={a.id} className="chip" title={a.path}>
              <FileIcon /> {a.name}
              <button type="button" aria-label={t('composer.chip.removeFile', lang)} onClick={() => props.onAttachmentsChange(props.attachments.filter((x) => x.id !== a.id))}>
                ×
              </button>
            </span>
          ))}
          {!pending && props.contextSnippets.map((s) => (
            <span key={s.id} className="chip" title={cutWithin(s.text, 200)}>
              ❝ {cutWithin(s.text, 80)}
              <button type="button" aria-label={t('composer.chip.removeSnippet', lang)} onClick={() => props.onContextSnippetsChange(props.contextSnippets.filter((x) => x.id !== s.id))}>
                ×
              </button>
            </span>
          ))}
          {!pending && imageSources.length > 0 && (
            <ImageGallery
              sources={imageSources}
              uiLanguage={lang}
              compact
              context={{ sessionId: props.sessionId }}
              onRemove={(id) => props.onAttachmentsChange(props.attachments.filter((a) => imageSourceFromAttachment(a, 'composer_attachment')?.id !== id))}
            />
          )}
          {!pending && props.attachments.length > 1 && (
            <button type="button" onClick={() => props.onAttachmentsChange([])}>
              {t('composer.button.clear', lang)}
            </button>
          )}
      </div>
      {menuOpen && (
        <ul className="mention-menu" role="listbox">
          {suggestions.map((s, i) => (
            <li
              key={s.text}
              role="option"
              aria-selected={i === highlight}
              onMouseDown={(e) => (e.preventDefault(), applySuggestion(s))}
            >
              {s.text}
              {s.type === 'scope' ? <span className="badge">scope</span> : (
                <>
                  {s.entry.alias && <span className="muted"> {s.entry.alias}</span>}
                  <span className="badge">{s.entry.disabled ? 'disabled' : 'active'}</span>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
      <textarea
        ref={fieldRef}
        className="composer-field"
        rows={props.rows ?? 1}
        value={shownText}
        placeholder={placeholder}
        title={t('composer.hint.tooltip', lang, { keys: SHIFT_ENTER })}
        disabled={!!pendingApproval || isPastingImages}
        onChange={(e) => {
          if (composing.current) return setComposingText(e.target.value);
          props.onInputChange(e.target.value);
          setCaret(e.target.selectionStart ?? e.target.value.length);
          setMenuDismissed(false);
        }}
        onCompositionStart={(e) => {
          composing.current = true;
          setComposingText(e.currentTarget.value);
        }}
        onCompositionEnd={(e) => {
          composing.current = false;
          setComposingText(null);
          props.onInputChange(e.currentTarget.value);
          setCaret(e.currentTarget.selectionStart ?? e.currentTarget.value.length);
          setMenuDismissed(false);
        }}
        onPaste={onPaste}
        onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
        onKeyDown={onKeyDown}
        onFocus={() => (clearTimeout(blurTimer.current), setFocused(true))}
        onBlur={() => {
          blurTimer.current = setTimeout(() => setFocused(false), MENU_CLOSE_DELAY_MS);
        }}
      />
      {shownText === '' && !pendingApproval && !isPastingImages && !menuOpen && (
        <div className="composer-hint">{t('composer.hint.lineBreaks', lang, { keys: SHIFT_ENTER })}</div>
      )}
      {!pending && (isPastingImages ? (
        <div className="composer-note" role="status">{t('composer.pasting', lang)}</div>
      ) : error && <div className="composer-error" role="alert">{error}</div>)}
      <div className="composer-buttons">
        <input ref={fileRef} type="file" multiple hidden accept={FILE_ACCEPT} onChange={onFileField} />
        <div className="composer-tools">
          <button type="button" title={t('composer.button.upload', lang)} aria-label={t('composer.button.upload', lang)} disabled={addingBlocked} onClick={() => void onAttachClick()}>
            <PaperclipIcon />
          </button>
          <button
            type="button"
            title={t('composer.button.addFolders', lang)}
            aria-label={t('composer.button.addFolders', lang)}
            disabled={folderMountMutationDisabled}
            onClick={() => void onAddFolderClick()}
          >
            <FolderPlusIcon />
          </button>
          <PermissionModeMenu lang={lang} mode={props.permissionMode} onChange={props.onPermissionModeChange} />
        </div>
        {status && (
          <span className="composer-status" title={t(status, lang)}>
            <span className="composer-status-long">{t(status, lang)}</span>
            <span className="composer-status-short">{t(`${status}Short`, lang)}</span>
          </span>
        )}
        {props.hasMessages && <ContextRing usage={props.contextUsage} uiLanguage={lang} />}
        <SessionFolderButton lang={lang} sessionId={props.sessionId} path={props.sessionFolderPath} onOpen={props.onOpenSessionFolder} />
        {pendingAsk ? (
          <button type="submit" disabled={submitDisabled}>
            {t('composer.button.submit', lang)}
          </button>
        ) : props.isRunning ? (
          <button type="button" className="stop-button" onClick={props.onStop} aria-label={t('composer.button.stop', lang)}>
            {props.isStopping ? <span className="spinner" /> : t('composer.button.stop', lang)}
          </button>
        ) : (
          <button type="submit" className="send-button" aria-label={t('chat.composer.send', lang)} disabled={submitDisabled}>
            <SendIcon />
          </button>
        )}
      </div>
    </form>
    </>
  );
});
