// The main column: the conversation with its running turn and cards, then the composer.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Invoke, Listen } from '../../bridge/bridge';
import { Composer } from '../../composer/Composer';
import { addSnippet, type PickedFile } from '../../composer/attachments';
import { handleSuggestionClick } from '../../composer/suggestion';
import type { SendGateInput } from '../../composer/sendGate';
import { WelcomeScreen } from '../../frame/WelcomeScreen';
import { showWelcomeScreen } from '../../frame/welcome';
import type { UiLanguage } from '../../i18n/types';
import { buildImageAssetMap } from '../../render/imageSources';
import type { ChatAttachment, ContextSnippet } from '../progress/types';
import { useChatState, useChatSystem } from '../react/chatContext';
import { scrollInputsOf } from '../scroll/scrollInputs';
import { ChatMessageList } from './ChatMessageList';
import type { ContextSnippetInput } from './useSelectionMenu';
import { useChatScrollFollow } from './useChatScrollFollow';

const NO_MENTIONS: never[] = [];

export interface ChatAreaProps {
  uiLanguage: UiLanguage;
  sendGate: SendGateInput;
  onOpenEndpointSettings: () => void;
  /** The core's file picker; absent outside the desktop shell. */
  invoke?: Invoke;
  /** The shell's events (files dropped on the window); absent outside the desktop shell. */
  listen?: Listen;
  windowLabel?: string;
}

export function ChatArea({ uiLanguage, sendGate, onOpenEndpointSettings, invoke, listen, windowLabel }: ChatAreaProps) {
  const system = useChatSystem();
  const state = useChatState();
  const [attachments, setAttachments] = useState<ChatAttachment[]>([]);
  const [snippets, setSnippets] = useState<ContextSnippet[]>([]);
  useEffect(() => {
    setAttachments([]);
    setSnippets([]);
  }, [state.sessionId]);

  const scroll = useChatScrollFollow(scrollInputsOf(state));
  const imageAssets = useMemo(() => buildImageAssetMap(state.imageAssets), [state.imageAssets]);
  const localBaseDirs = useMemo(
    () => state.folderMounts.filter((m) => m.available).map((m) => m.rootPath),
    [state.folderMounts],
  );
  const pickChatFiles = useMemo(
    () => (invoke ? () => invoke<PickedFile[]>('pick_chat_files').then((list) => list ?? []) : undefined),
    [invoke],
  );
  const onAddContextSnippet = useCallback(
    (input: ContextSnippetInput) => setSnippets((list) => addSnippet(list, input, () => crypto.randomUUID(), Date.now())),
    [],
  );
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
  const welcome = showWelcomeScreen({
    messageCount: state.messages.length,
    isLoading: state.isLoading,
    isSessionLoading: state.isSessionLoading,
  });

  return (
    <div className={welcome ? 'chat-body welcome' : 'chat-body'}>
      {welcome ? <WelcomeScreen uiLanguage={uiLanguage} onSuggestionClick={onSuggestionClick} /> : <ChatMessageList
        scrollAreaRef={scroll.scrollAreaRef}
        scrollViewportRef={scroll.scrollViewportRef}
        messagesContentRef={scroll.messagesContentRef}
        showScrollButton={scroll.showScrollButton}
        onScrollButtonClick={scroll.handleScrollButtonClick}
        showSessionLoadingSkeleton={state.isSessionLoading && state.messages.length === 0}
        messages={state.messages}
        activeAssistantMessageId={state.activeAssistantMessageId}
        progressHistory={state.progressHistory}
        progressByMessageId={state.progressByMessageId}
        isLoading={state.isLoading}
        uiLanguage={uiLanguage}
        sessionId={state.sessionId}
        localBaseDirs={localBaseDirs}
        imageAssets={imageAssets}
        onEditLastUserMessage={onEdit}
        onAddContextSnippet={onAddContextSnippet}
        pendingAsk={state.pendingAsk}
        pendingApproval={state.pendingApproval}
        error={state.error}
        submitAskResponse={(result) => void runtime.submitAskResponse(result)}
        cancelAsk={() => void runtime.cancelAsk()}
        stopChat={() => void runtime.stopChat()}
        // A refused answer already shows in the error banner.
        submitApprovalResponse={(approved, remember) => void runtime.submitApprovalResponse(approved, remember).catch(() => undefined)}
      />}
      <Composer
        formRef={composerForm}
        rows={welcome ? 3 : 1}
        uiLanguage={uiLanguage}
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
        isStopping={state.isStopping}
        hasMessages={state.messages.length > 0}
        contextUsage={state.contextUsage}
        mentionCatalog={NO_MENTIONS}
        sendGate={sendGate}
        onSubmit={(options) => void system.handleSubmit(options)}
        onStop={() => void runtime.stopChat()}
        onOpenEndpointSettings={onOpenEndpointSettings}
        pickChatFiles={pickChatFiles}
        listen={listen}
        windowLabel={windowLabel}
      />
    </div>
  );
}
