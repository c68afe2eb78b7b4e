import '../chat/components/chat.css';
import './drop.css';
import './composer.css';
import {
  memo, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState,
  type ChangeEvent, type FormEvent, type KeyboardEvent, type Ref,
} from 'react';
import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import type { Listen } from '../bridge/bridge';
import type { ChatPermissionMode, EnqueueOptions } from '../chat/runtime/types';
import { exportDisabled, exportFeedback, type ExportFormat, type ExportResponse } from '../chat/runtime/chatExport';
import { errorText } from '../chat/runtime/ports';
import { loadCoreLineTexts, wordedCoreLine } from '../errors/coreLines';
import { folderInBrowserText } from '../frame/folderInBrowser';
import type { ApprovalEventPayload, AskEventPayload } from '../generated/records';
import type { SessionFolderMountView } from '../chat/store/records';
import type { ContextSnippetInput } from '../chat/components/useSelectionMenu';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { addSnippet, mergeAttachments, type PickedFile } from './attachments';
import { ComposerButtons } from './ComposerButtons';
import type { RemoteConfigModel } from '../services/remoteConfig';
import { ComposerChips } from './ComposerChips';
import { onComposerFocusRequest } from './composerFocus';
import { DropOverlay } from './DropOverlay';
import { fieldSizesItself, fitFieldHeight, MAX_FIELD_HEIGHT_PX } from './fieldSize';
import { newChatId } from '../chat/react/chatIds';
import { wordedFailureMessage } from './failureMessage';
import { addFolders, removeFolderMount } from './folderMounts';
import type { PastedImagePayload } from './pasteImages';
import { pasteImagesHandler } from './pasteHandler';
import { filesWithPaths } from './fileDrop';
import type { ContextUsageReading } from './contextRing';
import { MentionMenu } from './MentionMenu';
import { applyMentionSuggestion, findMentionToken, mentionSuggestions, type MentionCatalogEntry, type MentionSuggestion } from './mentionToken';
import { decideSend, type SendGateDecision, type SendGateInput } from './sendGate';
import { checkRepairSubmit, type FlowContext } from './repairChecks';
import { useFileDrop } from './useFileDrop';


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
  /** Requests of this session wait in the queue. */
  queuedCount?: number;
  isStopping: boolean;
  hasMessages: boolean;
  /** An assistant reply a document can be made of; without one the export menu says so. */
  hasExportableAnswer?: boolean;
  contextUsage: ContextUsageReading | null;
  mentionCatalog: MentionCatalogEntry[];
  sendGate: SendGateInput;
  /**
   * Reads the credentials the core holds now: a message the gate would refuse on what the page read
   * before (another page gave the key since, or the core started again) is decided again on them.
   */
  recheckSendGate?: () => Promise<SendGateInput>;
  /** Sends the text (or answers the pending question); the runtime's submit. */
  /** Answers whether the message was taken; a refused one gets its attachments and snippets back. */
  onSubmit: (options: Pick<EnqueueOptions, 'attachments' | 'contextSnippets' | 'flowContext' | 'uiLanguage'>) => void | Promise<boolean>;
  /** The skill flow bound to this session, sent with its messages. */
  flowContext?: FlowContext | null;
  /** A package repair flow was started here: a send without its context is refused. */
  repairExpected?: boolean;
  /** A message went out: the flow and its expectation are spent. */
  onFlowSent?: () => void;
  /** Logs a client warning event with the core. */
  reportWarnEvent?: (eventName: string, fields: Record<string, unknown>) => void;
  onStop: () => void;
  onStartSignIn?: () => void;
  onOpenEndpointSettings: () => void;
  /** The core's file picker; absent outside the desktop window, where the file field opens. */
  pickChatFiles?: () => Promise<PickedFile[]>;
  /** Sends a file that came without a path (every file in a browser) to the core; absent without the core. */
  uploadAttachment?: (file: File, sessionId: string) => Promise<PickedFile>;
  /** The shell's events (files dropped on the window); absent outside the desktop shell. */
  listen?: Listen;
  /** Long-term memory skipped the last message or stopped: what, why and what brings it back. */
  memoryNotice?: string | null;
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
  /** The models of the model menu; absent while the menu is not shown. */
  models?: readonly RemoteConfigModel[];
  selectedModelId?: string | null;
  onModelChange?: (modelId: string | null) => void;
  /** The session's folder, for the button that opens it. */
  sessionFolderPath: string | null;
  onOpenSessionFolder: (sessionId: string) => Promise<unknown>;
  /** Exports the conversation in a format; absent when the core has no export, which hides the menu. */
  onExport?: (format: ExportFormat) => Promise<ExportResponse>;
}

export interface ComposerHandle {
  /** Quotes a piece of the conversation, under the same rules as attachments. */
  addContextSnippet: (snippet: ContextSnippetInput) => void;
  /** Clears the inline error and, on the next frame, puts the text into the field with the caret at its end; sends nothing. */
  askAgent: (text: string) => void;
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
  const [isPastingImages, setIsPastingImages] = useState(false);
  // The name of the file being sent to the core, while files are sent.
  const [uploading, setUploading] = useState<string | null>(null);
  const [isExporting, setIsExporting] = useState(false);
  const [exportNote, setExportNote] = useState('');
  // The text an input method is still composing; passed on only when the composition ends.
  const [composingText, setComposingText] = useState<string | null>(null);
  const composing = useRef(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pending = !!pendingAsk || !!pendingApproval;
  const addingBlocked = pending || isSessionLoading || isPastingImages || uploading !== null;
  const folderMountMutationDisabled = addingBlocked || props.isRunning;

  useEffect(() => {
    setError('');
    setExportNote('');
    setMenuDismissed(false);
  }, [props.sessionId]);
  // A refusal for a missing sign-in or endpoint goes once sending is possible
  // (an endpoint saved, a sign-in done); other errors stay.
  const gateRefusal = useRef('');
  const canSend = decideSend(props.sendGate).kind === 'send';
  useEffect(() => {
    if (!canSend || !gateRefusal.current) return;
    const refusal = gateRefusal.current;
    gateRefusal.current = '';
    setError((shown) => (shown === refusal ? '' : shown));
  }, [canSend]);
  useEffect(() => () => clearTimeout(blurTimer.current), []);
  useEffect(() => {
    if (pendingAsk && !pendingApproval) requestAnimationFrame(() => fieldRef.current?.focus());
  }, [pendingAsk, pendingApproval]);
  // A request from outside (a new task) is met once the render it came with is drawn: the field may be
  // enabled only then.
  const [focusRequests, setFocusRequests] = useState(0);
  useEffect(() => onComposerFocusRequest(() => setFocusRequests((n) => n + 1)), []);
  useEffect(() => {
    if (focusRequests > 0) fieldRef.current?.focus();
  }, [focusRequests]);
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
    const field = fieldRef.current;
    if (!field) return;
    if (fieldSizesItself()) {
      // At least its rows, at most the maximum height, then it scrolls.
      Object.assign(field.style, { fieldSizing: 'content', minHeight: `${props.rows ?? 1}lh`, maxHeight: `${MAX_FIELD_HEIGHT_PX}px`, height: '' });
      return;
    }
    fitFieldHeight(field);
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
  const askAgent = (text: string) => {
    setError('');
    requestAnimationFrame(() => {
      latest.current.props.onInputChange(text);
      const field = fieldRef.current;
      if (!field) return;
      field.focus();
      // The field shows the new text once React has drawn it.
      requestAnimationFrame(() => field.setSelectionRange(text.length, text.length));
    });
  };
  useImperativeHandle(props.handleRef, () => ({ addContextSnippet, askAgent }));

  // An answer that arrives after the user switched conversations belongs to no shown session.
  const stillSession = (sessionId: string | null) => latest.current.props.sessionId === sessionId;

  const onPaste = pasteImagesHandler({
    pending, addingBlocked, sessionId: props.sessionId, savePastedImages: props.savePastedImages,
    setError, setIsPastingImages, attach, stillSession, lang,
  });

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

  // Files from the file field or an HTML drop: those with a path are attached as they are, the
  // others (every file in a browser) are sent to the core first.
  const addFileObjects = (files: ArrayLike<File>, source: 'picker' | 'drop') => {
    const now = latest.current;
    if (now.addingBlocked) return;
    const { picked, missing } = filesWithPaths(files);
    if (picked.length > 0) addFiles(picked, source);
    if (missing.length === 0) return;
    const { uploadAttachment, sessionId, uiLanguage } = now.props;
    if (!uploadAttachment) return setError(t('composer.upload.noCore', uiLanguage, { count: missing.length }));
    if (!sessionId) return setError(t('composer.upload.sessionInitializing', uiLanguage));
    // Said at once, while the sending code is fetched.
    setUploading(missing[0].name);
    void import('./uploadFiles').then(({ uploadAndAttach }) =>
      uploadAndAttach(missing, {
        sessionId, upload: uploadAttachment, setUploading, setError, stillSession, lang: uiLanguage,
        attach: (uploaded) => attach(uploaded, source),
      }));
  };

  // A folder the core cannot open (no display where it runs, say), or one a browser cannot show,
  // is said where the user looks.
  const openSessionFolder = async (sessionId: string) => {
    const refused = folderInBrowserText(props.sessionFolderPath || sessionId, lang);
    if (refused) return setError(refused);
    await props.onOpenSessionFolder(sessionId).catch(async (failure) => {
      console.error('Failed to open session folder:', failure);
      await loadCoreLineTexts().catch(() => {});
      if (stillSession(sessionId)) setError(wordedCoreLine(errorText(failure), lang));
    });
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

  const { listen, windowLabel = 'main' } = props;
  const isDragging = useFileDrop(listen, windowLabel, latest);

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
  const submitDisabled = !!pendingApproval || isSessionLoading || isPastingImages || uploading !== null || (pendingAsk ? props.input.trim() === '' : !hasPayload);

  const rechecking = useRef(false);
  const refuse = (gate: Exclude<SendGateDecision, { kind: 'send' }>) => {
    const now = latest.current.props;
    gateRefusal.current = t(gate.textKey, now.uiLanguage);
    setError(gateRefusal.current);
    if (gate.kind === 'start_sign_in') now.onStartSignIn?.();
    if (gate.kind === 'open_endpoint_settings') now.onOpenEndpointSettings();
  };
  // `gateChecked`: the core's credentials were read for this press, and allow the message.
  const submit = (event?: FormEvent, gateChecked = false) => {
    event?.preventDefault();
    const gate = gateChecked ? ({ kind: 'send' } as const) : decideSend(props.sendGate);
    if (gate.kind !== 'send') {
      const recheck = props.recheckSendGate;
      if (gate.kind === 'wait' || !recheck) return refuse(gate);
      // One read at a time, and decided for the chat it was pressed in: presses meanwhile would send
      // the same text again, and a read that waited for the core may come back in another chat.
      if (rechecking.current) return;
      rechecking.current = true;
      const sessionId = props.sessionId;
      void recheck()
        .then((fresh) => decideSend(fresh), () => gate)
        .then((decided) => {
          rechecking.current = false;
          if (!stillSession(sessionId)) return;
          if (decided.kind === 'send') latestSubmit.current(undefined, true);
          else refuse(decided);
        });
      return;
    }
    if (pendingApproval || submitDisabled) return;
    let flowContext: FlowContext | undefined;
    if (!pendingAsk) {
      const check = checkRepairSubmit({ repairExpected: !!props.repairExpected, flowContext: props.flowContext, attachments: props.attachments });
      if (check.kind === 'blocked') {
        setError(t(check.textKey, lang));
        props.reportWarnEvent?.(check.event, check.fields);
        return;
      }
      flowContext = check.flowContext;
    }
    const sent = { sessionId: props.sessionId, attachments: props.attachments, contextSnippets: props.contextSnippets };
    const taken = props.onSubmit({
      ...(sent.attachments.length > 0 ? { attachments: sent.attachments } : {}),
      ...(sent.contextSnippets.length > 0 ? { contextSnippets: sent.contextSnippets } : {}),
      ...(flowContext ? { flowContext } : {}),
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
      props.onFlowSent?.();
      setError('');
      setExportNote('');
    }
  };

  const latestSubmit = useRef(submit);
  latestSubmit.current = submit;

  const cannotExport = exportDisabled({
    isSessionLoading,
    sessionBusy: props.isRunning || (props.queuedCount ?? 0) > 0,
    pending,
    isPastingImages,
    isExporting,
    hasMessages: props.hasMessages,
  });
  const startExport = async (format: ExportFormat) => {
    const { onExport } = props;
    if (!onExport || cannotExport) return;
    const sessionId = props.sessionId;
    setIsExporting(true);
    setExportNote('');
    try {
      const response = await onExport(format);
      if (response.status === 'error') await loadCoreLineTexts().catch(() => {});
      if (stillSession(sessionId)) setExportNote(exportFeedback(response, lang));
    } catch (failure) {
      const text = await wordedFailureMessage(failure, t('chat.export.failed', lang), lang);
      if (stillSession(sessionId)) setExportNote(text);
    } finally {
      setIsExporting(false);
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

  const placeholder = t(
    isSessionLoading ? 'composer.placeholder.loading' : pendingApproval ? 'composer.placeholder.approval' : pendingAsk ? 'composer.placeholder.answer' : 'composer.placeholder.default',
    lang,
  );

  return (
    <>
    {isDragging && <DropOverlay lang={lang} />}
    <form ref={props.formRef} className="composer" onSubmit={submit}>
      <ComposerChips
        lang={lang}
        sessionId={props.sessionId}
        pending={pending}
        folderMounts={props.folderMounts}
        folderMountMutationDisabled={folderMountMutationDisabled}
        onRemoveFolderMount={(mountId) => void onRemoveFolderMount(mountId)}
        attachments={props.attachments}
        onAttachmentsChange={props.onAttachmentsChange}
        contextSnippets={props.contextSnippets}
        onContextSnippetsChange={props.onContextSnippetsChange}
      />
      {menuOpen && <MentionMenu suggestions={suggestions} highlight={highlight} onPick={applySuggestion} />}
      <textarea
        ref={fieldRef}
        className="composer-field"
        data-focus-home
        dir="auto"
        aria-label={t('composer.field.label', lang)}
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
      ) : uploading !== null ? (
        <div className="composer-note" role="status">{t('composer.upload.uploading', lang, { name: uploading })}</div>
      ) : error && <div className="composer-error" role="alert">{error}</div>)}
      {!pending && (isExporting || exportNote) && (
        <div className="composer-note export-feedback" role="status">{isExporting ? t('composer.exporting', lang) : exportNote}</div>
      )}
      {!pending && props.memoryNotice && <div className="composer-note memory-notice" role="status">{props.memoryNotice}</div>}
      <ComposerButtons
        lang={lang}
        sessionId={props.sessionId}
        fileRef={fileRef}
        onFileField={onFileField}
        addingBlocked={addingBlocked}
        folderMountMutationDisabled={folderMountMutationDisabled}
        onAttachClick={() => void onAttachClick()}
        onAddFolderClick={() => void onAddFolderClick()}
        permissionMode={props.permissionMode}
        onPermissionModeChange={props.onPermissionModeChange}
        models={props.models}
        selectedModelId={props.selectedModelId}
        onModelChange={props.onModelChange}
        isSessionLoading={isSessionLoading}
        asking={!!pendingAsk}
        hasMessages={props.hasMessages}
        contextUsage={props.contextUsage}
        sessionFolderPath={props.sessionFolderPath}
        onOpenSessionFolder={openSessionFolder}
        onExport={props.onExport ? (format) => void startExport(format) : undefined}
        exportDisabled={cannotExport}
        exportEmpty={props.hasExportableAnswer === false}
        isRunning={props.isRunning}
        isStopping={props.isStopping}
        onStop={props.onStop}
        submitDisabled={submitDisabled}
      />
    </form>
    </>
  );
});
