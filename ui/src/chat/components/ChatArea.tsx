// The main column: the conversation with its running turn and cards, then the composer.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useMentionCatalog } from '../../composer/mentionCatalog';
import { useMemoryNotice } from '../../drawers/memory/memoryNoticeFeed';
import type { SkillFlowRequest } from '../../composer/skillFlow';
import { useSkillFlow } from '../../composer/useSkillFlow';
import { reportClientWarnEvent } from '../../render/richBlockReports';
import { newChatId } from '../react/chatIds';
import type { Invoke, Listen } from '../../bridge/bridge';
import { inDesktopWindow } from '../../frame/shell';
import { Composer, type ComposerHandle } from '../../composer/Composer';
import type { PickedFile } from '../../composer/attachments';
import type { PastedImagePayload } from '../../composer/pasteImages';
import { handleSuggestionClick } from '../../composer/suggestion';
import { hasUsableCustomEndpoint, type SendGateInput } from '../../composer/sendGate';
import { modelChoiceLapsed, showModelMenu } from '../../composer/modelMenu';
import type { RemoteConfigModel } from '../../services/remoteConfig';
import { WelcomeScreen } from '../../frame/WelcomeScreen';
import { showWelcomeScreen } from '../../frame/welcome';
import type { UiLanguage } from '../../i18n/types';
import { buildImageAssetMap } from '../../render/imageSources';
import { useSessionPaths } from '../../sessions/sessionPaths';
import type { ChatAttachment, ContextSnippet } from '../progress/types';
import { useChatState, useChatSystem } from '../react/chatContext';
import type { AskResult, EnqueueOptions } from '../runtime/types';
import { hasExportableAnswer, type ExportFormat } from '../runtime/chatExport';
import { scrollInputsOf } from '../scroll/scrollInputs';
import { currentPanelCall } from '../../panels/currentEntry';
import { usePanelSelection } from '../../panels/panelSelection';
import { ToolPanelHost } from '../../panels/ToolPanelHost';
import type { ContextSnippetInput } from './useSelectionMenu';
import { useChatScrollFollow } from './useChatScrollFollow';
import { usePacedValue, useTurnEndLater } from './usePacedValue';
import { useSharing } from '../../sharing/shareServices';
import { useShareDialog } from '../../sharing/shareTarget';
import { lazyModule } from '../../frame/lazyModule';
import { ShareDialogSlot } from '../../sharing/ShareDialogSlot';
import type { ShareFileRequest } from './OutputFileCard';

// The conversation's code (messages, turns, cards and what they draw) is a chunk of its own: the
// page fetches it once it has painted, and until it is there the list's place shows the loading bars.
const useConversationModule = lazyModule(() => import('./ChatMessageList'), 'conversation');

/** Starts loading the conversation's code, so that the first conversation shown finds it ready. */
export const preloadConversation = useConversationModule.preload;

function ConversationPending() {
  return (
    <div className="chat-area">
      <div className="chat-viewport">
        <div className="chat-lane">
          <div className="loading-skeleton" aria-busy="true">
            <div className="bar" />
            <div className="bar" />
            <div className="bar short" />
          </div>
        </div>
      </div>
    </div>
  );
}

export interface ChatAreaProps {
  uiLanguage: UiLanguage;
  sendGate: SendGateInput;
  /** Reads the credentials the core holds now (see the composer's `recheckSendGate`). */
  recheckSendGate?: () => Promise<SendGateInput>;
  onOpenEndpointSettings: () => void;
  /** Asks the user to sign in (the send gate found no credential). */
  onStartSignIn?: () => void;
  /** The core's file picker; absent outside the desktop shell. */
  invoke?: Invoke;
  /** The shell's events (files dropped on the window); absent outside the desktop shell. */
  listen?: Listen;
  windowLabel?: string;
  /** Takes the action that hands a prompt from a workbench drawer to the composer. */
  registerAskAgent?: (action: ((text: string) => void) | null) => void;
  /** Takes the action that starts a skill flow from the Skills drawer in a new session. */
  registerStartSkillFlow?: (action: ((request: SkillFlowRequest) => void) | null) => void;
  /** The chat models the core holds from the remote configuration. */
  remoteModels?: readonly RemoteConfigModel[];
  remoteModelsLoaded?: boolean;
  /** The workbench's mention refresh counter: the mention catalogue reloads when it moves. */
  mentionCatalogRefreshToken?: number;
  /** Runs a core call after the credential preflight, retrying once after a token refresh. */
  withAuthRetry?: <T>(call: () => Promise<T>, options?: { preflight?: boolean }) => Promise<T>;
}

const NO_MODELS: RemoteConfigModel[] = [];

export function ChatArea({
  uiLanguage, sendGate, recheckSendGate, onOpenEndpointSettings, onStartSignIn, invoke, listen, windowLabel, registerAskAgent, remoteModels = NO_MODELS, remoteModelsLoaded = false,
  mentionCatalogRefreshToken = 0, withAuthRetry, registerStartSkillFlow,
}: ChatAreaProps) {
  const system = useChatSystem();
  const mentionCatalog = useMentionCatalog(invoke, system.runtime.commands, mentionCatalogRefreshToken, withAuthRetry);
  const memoryNotice = useMemoryNotice(uiLanguage);
  const state = useChatState();
  // While a turn runs the export menu is closed: the answer's content, which grows with every piece
  // (reading a text built piece by piece copies it whole), is read once the turn has ended.
  const hasAnswer = useMemo(() => (state.isLoading ? undefined : hasExportableAnswer(state.messages)), [state.isLoading, state.messages]);
  const [attachments, setAttachments] = useState<ChatAttachment[]>([]);
  const [snippets, setSnippets] = useState<ContextSnippet[]>([]);
  const composer = useRef<ComposerHandle | null>(null);
  const skillFlow = useSkillFlow({
    sessionId: state.sessionId, setAttachments, setSnippets, newSession: system.actions.newSession,
    putPrompt: (text) => composer.current?.askAgent(text), newId: () => newChatId('attachment-'),
  });

  const panels = usePanelSelection();
  const sharing = useSharing();
  const shareDialog = useShareDialog({ sourceSurface: 'chat_message' });
  const { openShareDialog } = shareDialog;
  const onShareFile = useCallback(
    (request: ShareFileRequest) => openShareDialog({
      shareType: 'html', sessionId: request.sessionId, filePath: request.filePath, baseDir: request.workspacePath,
      baseDirs: request.localBaseDirs, defaultTitle: request.defaultTitle,
    }),
    [openShareDialog],
  );
  const { closeToolPanel, closeSourcePanel } = panels;
  useEffect(() => {
    closeToolPanel();
    closeSourcePanel();
  }, [state.sessionId, closeToolPanel, closeSourcePanel]);
  // The selected call as it is now: a running one keeps changing while the panel is open.
  const panelCall = useMemo(
    () => (panels.selectedTool ? currentPanelCall(panels.selectedTool, state.progressHistory, state.progressByMessageId) : null),
    [panels.selectedTool, state.progressHistory, state.progressByMessageId],
  );

  const scroll = useChatScrollFollow(scrollInputsOf(state));
  // The conversation as it stood when the list was last drawn: while an answer streams, the list
  // is drawn at most once a frame and less often as its drawing grows costly, not for every piece,
  // and a key typed meanwhile does not draw it again.
  const { messages, progressHistory, progressByMessageId } = state;
  const live = useMemo(() => ({ messages, progressHistory, progressByMessageId }), [messages, progressHistory, progressByMessageId]);
  const listed = usePacedValue(live, state.isLoading);
  const imageAssets = useMemo(() => buildImageAssetMap(state.imageAssets), [state.imageAssets]);
  const localBaseDirs = useMemo(
    () => state.folderMounts.filter((m) => m.available).map((m) => m.rootPath),
    [state.folderMounts],
  );
  // The desktop window's picker gives paths; a page in a browser sends the files' bytes instead.
  const pickChatFiles = useMemo(
    () => (invoke && inDesktopWindow() ? () => invoke<PickedFile[]>('pick_chat_files').then((list) => list ?? []) : undefined),
    [invoke],
  );
  const uploadAttachment = useMemo(
    () => (invoke ? (file: File, sessionId: string) =>
            import('../../bridge/fileUpload').then(({ uploadFile }) => uploadFile(invoke, file, 'attachment', sessionId)) : undefined),
    [invoke],
  );
  const savePastedImages = useMemo(
    () => (invoke ? (sessionId: string, images: PastedImagePayload[]) => invoke<unknown>('save_pasted_images', { sessionId, images }) : undefined),
    [invoke],
  );
  const { actions, bridge } = system;
  // The folder picker is the core's: a page in a browser would open it on a desktop out of sight.
  const addFolderMounts = useMemo(() => (invoke && inDesktopWindow() ? () => actions.addFolderMountsFromPicker() : undefined), [invoke, actions]);
  const replaceFolderMountIds = useCallback((ids: string[]) => actions.replaceFolderMountIds(ids), [actions]);
  const onOpenSessionFolder = useCallback((sessionId: string) => bridge.invoke('open_workspace_folder', { sessionId }), [bridge]);
  const { sessionWorkspacePath, homeDir } = useSessionPaths(bridge.invoke, state.sessionId);

  // The user's own endpoint with a key decides the model; a model picked before no longer applies,
  // nor one the loaded remote list no longer holds.
  const ownEndpoint = hasUsableCustomEndpoint(sendGate.customLlmEndpoint, sendGate.customLlmApikey,
    sendGate.customLlmKeyFromEnvironment);
  const ownEndpointUrl = ownEndpoint ? sendGate.customLlmEndpoint?.base_url : undefined;
  const failureContext = useMemo(() => ({ ownEndpoint: ownEndpointUrl }), [ownEndpointUrl]);
  useEffect(() => {
    if (modelChoiceLapsed(state.selectedModelId, remoteModels, remoteModelsLoaded, ownEndpoint)) actions.setSelectedModelId(null);
  }, [ownEndpoint, state.selectedModelId, remoteModels, remoteModelsLoaded, actions]);
  const menuModels = showModelMenu(remoteModels, ownEndpoint) ? remoteModels : undefined;

  // A prompt from a workbench drawer closes the side panels and waits in the composer.
  useEffect(() => {
    if (!registerAskAgent) return;
    registerAskAgent((text) => {
      closeToolPanel();
      closeSourcePanel();
      composer.current?.askAgent(text);
    });
    return () => registerAskAgent(null);
  }, [registerAskAgent, closeToolPanel, closeSourcePanel]);
  // A skill flow opens a new session whose composer holds the flow's prompt, not sent.
  const langNow = useRef(uiLanguage);
  const startFlow = skillFlow.start;
  langNow.current = uiLanguage;
  useEffect(() => {
    if (!registerStartSkillFlow) return;
    registerStartSkillFlow((request) => {
      closeToolPanel();
      closeSourcePanel();
      startFlow(request, langNow.current);
    });
    return () => registerStartSkillFlow(null);
  }, [registerStartSkillFlow, closeToolPanel, closeSourcePanel, startFlow]);
  const reportWarnEvent = useMemo(
    () => (invoke
      ? (eventName: string, fields: Record<string, unknown>) => void reportClientWarnEvent(eventName, fields, state.sessionId, invoke)
      : undefined),
    [invoke, state.sessionId],
  );
  const onAddContextSnippet = useCallback((input: ContextSnippetInput) => composer.current?.addContextSnippet(input), []);
  const onEdit = useCallback(
    (messageId: string, text: string) => system.actions.editLastUserMessageAndResend(messageId, text, uiLanguage),
    [system, uiLanguage],
  );
  const runtime = system.runtime;
  const composerForm = useRef<HTMLFormElement | null>(null);
  const onSuggestionClick = useCallback(
    (text: string) => handleSuggestionClick(text, { setInput: runtime.handleInputChange, form: () => composerForm.current }),
    [runtime],
  );
  // The list is memoised: its callbacks keep their identity across renders.
  const submitAskResponse = useCallback((result: AskResult) => void runtime.submitAskResponse(result), [runtime]);
  const cancelAsk = useCallback(() => void runtime.cancelAsk(), [runtime]);
  const stopChat = useCallback(() => void runtime.stopChat(), [runtime]);
  // A refused answer already shows in the error banner.
  const submitApprovalResponse = useCallback(
    (approved: boolean, remember: boolean) => void runtime.submitApprovalResponse(approved, remember).catch(() => undefined),
    [runtime],
  );
  const onSubmit = useCallback((options: EnqueueOptions) => system.handleSubmit(options), [system]);

  // Export is offered once the core is known to have it; the written files show as a message
  // of the session that was exported, even when another one is open by then.
  const commands = runtime.commands;
  useSyncExternalStore(commands.subscribe, commands.known);
  const exportAvailable = commands.has('export_report');
  const exportSessionId = state.sessionId;
  const onExport = useCallback(
    async (format: ExportFormat) => {
      const response = await actions.exportReport({ format, uiLanguage });
      if (exportSessionId) actions.addExportResult(exportSessionId, response, uiLanguage);
      return response;
    },
    [actions, uiLanguage, exportSessionId],
  );

  // The running turn's clock, for the thinking row.
  const entry = state.sessionId ? state.sessionRuntimeMap[state.sessionId] : undefined;
  const startedAt = entry?.runningStartedAt ?? null;
  const waitingDurationMs = entry?.runningWaitingDurationMs ?? 0;
  const waitingStartedAt = entry?.runningWaitingStartedAt ?? null;
  const activeRuntimeTiming = useMemo(
    () => (startedAt === null ? null : { startedAt, waitingDurationMs, waitingStartedAt }),
    [startedAt, waitingDurationMs, waitingStartedAt],
  );

  // What the list draws, taken together: the render that ends a turn keeps the running turn's
  // (the ended one is drawn a task later), so the list never shows half of each.
  const stalled = entry?.runningStatus === 'stalled';
  const { sessionId, isLoading, activeAssistantMessageId, pendingAsk, pendingApproval, error } = state;
  const turn = useTurnEndLater(
    useMemo(
      () => ({ ...listed, sessionId, isLoading, activeAssistantMessageId, activeRuntimeTiming, pendingAsk, pendingApproval, error, stalled }),
      [listed, sessionId, isLoading, activeAssistantMessageId, activeRuntimeTiming, pendingAsk, pendingApproval, error, stalled],
    ),
  );

  const welcome = showWelcomeScreen({
    messageCount: state.messages.length,
    isLoading: state.isLoading,
    isSessionLoading: state.isSessionLoading,
  });

  const Conversation = useConversationModule(!welcome);

  return (
    <div className={welcome ? 'chat-body welcome' : 'chat-body'}>
      {welcome ? <WelcomeScreen uiLanguage={uiLanguage} onSuggestionClick={onSuggestionClick} /> : !Conversation ? <ConversationPending /> : <Conversation.ChatMessageList
        scrollAreaRef={scroll.scrollAreaRef}
        scrollViewportRef={scroll.scrollViewportRef}
        messagesContentRef={scroll.messagesContentRef}
        showScrollButton={scroll.showScrollButton}
        onScrollButtonClick={scroll.handleScrollButtonClick}
        showSessionLoadingSkeleton={state.isSessionLoading && state.messages.length === 0}
        messages={turn.messages}
        activeAssistantMessageId={turn.activeAssistantMessageId}
        progressHistory={turn.progressHistory}
        progressByMessageId={turn.progressByMessageId}
        isLoading={turn.isLoading}
        activeRuntimeTiming={turn.activeRuntimeTiming}
        uiLanguage={uiLanguage}
        failureContext={failureContext}
        sessionId={state.sessionId}
        sessionWorkspacePath={sessionWorkspacePath}
        homeDir={homeDir}
        localBaseDirs={localBaseDirs}
        imageAssets={imageAssets}
        onEditLastUserMessage={onEdit}
        onAddContextSnippet={onAddContextSnippet}
        pendingAsk={turn.pendingAsk}
        pendingApproval={turn.pendingApproval}
        error={turn.error}
        stalled={turn.stalled}
        submitAskResponse={submitAskResponse}
        cancelAsk={cancelAsk}
        stopChat={stopChat}
        submitApprovalResponse={submitApprovalResponse}
        onToolClick={panels.handleToolClick}
        onSourceClick={panels.handleSourceClick}
        onShareFile={sharing ? onShareFile : undefined}
      />}
      <ShareDialogSlot dialog={shareDialog} uiLanguage={uiLanguage} />
      <ToolPanelHost
        call={panelCall}
        uiLanguage={uiLanguage}
        sessionId={state.sessionId}
        sessionWorkspacePath={sessionWorkspacePath}
        localBaseDirs={localBaseDirs}
        imageAssets={imageAssets}
        onClose={closeToolPanel}
        source={panels.selectedSource}
        onNavigateSource={panels.handleNavigateSourceFromPanel}
        onCloseSource={closeSourcePanel}
      />
      <Composer
        formRef={composerForm}
        handleRef={composer}
        rows={welcome ? 3 : 1}
        uiLanguage={uiLanguage}
        memoryNotice={memoryNotice?.text ?? null}
        sessionId={state.sessionId}
        input={state.input}
        onInputChange={runtime.handleInputChange}
        attachments={attachments}
        onAttachmentsChange={setAttachments}
        contextSnippets={snippets}
        onContextSnippetsChange={setSnippets}
        pendingAsk={state.pendingAsk}
        pendingApproval={state.pendingApproval}
        isSessionLoading={state.isSessionLoading}
        isRunning={state.isLoading}
        queuedCount={state.queuedCountForSession}
        isStopping={state.isStopping}
        hasMessages={state.messages.length > 0}
        hasExportableAnswer={hasAnswer}
        contextUsage={state.contextUsage}
        mentionCatalog={mentionCatalog}
        sendGate={sendGate}
        recheckSendGate={recheckSendGate}
        onSubmit={onSubmit}
        flowContext={skillFlow.flowContext}
        repairExpected={skillFlow.repairExpected}
        onFlowSent={skillFlow.spent}
        reportWarnEvent={reportWarnEvent}
        onStop={stopChat}
        onOpenEndpointSettings={onOpenEndpointSettings}
        onStartSignIn={onStartSignIn}
        pickChatFiles={pickChatFiles}
        uploadAttachment={uploadAttachment}
        savePastedImages={savePastedImages}
        folderMounts={state.folderMounts}
        addFolderMounts={addFolderMounts}
        replaceFolderMountIds={replaceFolderMountIds}
        permissionMode={state.permissionMode}
        onPermissionModeChange={actions.setPermissionMode}
        models={menuModels}
        selectedModelId={state.selectedModelId}
        onModelChange={actions.setSelectedModelId}
        sessionFolderPath={sessionWorkspacePath}
        onOpenSessionFolder={onOpenSessionFolder}
        onExport={exportAvailable ? onExport : undefined}
        listen={listen}
        windowLabel={windowLabel}
      />
    </div>
  );
}
