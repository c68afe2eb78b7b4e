import type { ChatMessageRecord } from '../progress/types';
import type { SessionFolderMountView, StoredChatSession } from '../store/records';
import type { SessionStore } from '../store/sessionStore';
import type { ChatRuntime } from './chatRuntime';
import {
  EXPORT_NO_SESSION_REASON,
  EXPORT_OUTSIDE_SHELL_REASON,
  exportMessages,
  exportRequest,
  exportResultMessage,
  readExportResponse,
  type ExportReportOptions,
  type ExportResponse,
} from './chatExport';
import { PageTextError } from '../../i18n/pageText';
import { chatErrorOf, errorText } from './ports';
import { emptyConversation } from './runtimeRecords';
import { viewContentFromRecord } from './storedView';
import type { UiLanguage } from './types';

export const DELETE_BUSY_REASON =
  'This conversation has running or queued tasks. Stop and clear the queue before deleting.';

export interface SessionActionDeps {
  runtime: ChatRuntime;
  store: SessionStore;
  newId(prefix: string): string;
  setTitle(sessionId: string | null, title: string): void;
  onSessionChange(): void;
  log: { error(...args: unknown[]): void };
  // Closes skill steps left open by a request that no longer runs; answers whether it changed anything.
  sweep?(sessionId: string): boolean;
  // The stored chat was copied into the session's view (it may hold a turn another page runs).
  onStoredChatShown?(sessionId: string): void;
  // `export_report` with its `request`, through the credential wrapper; absent outside the desktop shell.
  exportReport?(request: Record<string, unknown>): Promise<unknown>;
  // A message's text as the model saw it (with its snippet block).
  contentForModel?(message: ChatMessageRecord): string;
}

export interface SessionActionState {
  isSessionLoading: boolean;
}

// The runtime's actions on whole sessions: switching, creating, clearing, deleting,
// editing the last message, the model and permission choice and folder mounts.
export function createSessionActions(deps: SessionActionDeps) {
  const { runtime, store, log } = deps;
  const hydrations = new Map<string, Promise<void>>();
  const state: SessionActionState = { isSessionLoading: false };
  const current = () => store.currentSessionId();
  const isEmpty = (id: string) => {
    const v = runtime.view(id);
    return (
      v.messages.length === 0 &&
      Object.keys(v.progressByMessageId).length === 0 &&
      !v.activeRequestId &&
      !v.pendingAsk &&
      !v.pendingApproval
    );
  };
  const setLoading = (id: string, loading: boolean) => {
    if (current() === id) state.isSessionLoading = loading;
  };

  async function reloadMountsAndAssets(id: string): Promise<void> {
    const v = runtime.view(id);
    const [mounts, assets] = await Promise.all([
      store.loadFolderMounts(id).catch(() => v.folderMounts as SessionFolderMountView[]),
      store.loadImageAssets(id).catch(() => v.imageAssets),
    ]);
    v.folderMounts = mounts;
    v.imageAssets = assets;
  }

  // Copies the stored chat into the view; answers whether the view now differs from it.
  function copyIn(id: string, record: StoredChatSession): boolean {
    const v = runtime.view(id);
    const content = viewContentFromRecord(record);
    v.messages = content.messages;
    if (!v.selectedModelDirty) v.selectedModelId = content.selectedModelId;
    v.progressByMessageId = content.progressByMessageId;
    runtime.setContextUsage(id, content.contextUsage);
    const swept = deps.sweep?.(id) ?? false;
    const modelDiffers = v.selectedModelDirty && v.selectedModelId !== record.selectedModelId;
    v.storedChatLoaded = true;
    deps.onStoredChatShown?.(id);
    return swept || content.differsFromRecord || modelDiffers;
  }

  // Copies the stored chat into a view that is still empty; a view with content is kept.
  function fill(id: string, record: StoredChatSession): void {
    const v = runtime.view(id);
    if (isEmpty(id)) {
      v.error = null;
      if (copyIn(id, record)) runtime.scheduleSave(id);
    }
    v.storedChatLoaded = true;
  }

  // Shows a stored chat that another page changed in a view this page is not
  // running a request in (the caller makes sure): the stored chat replaces its content.
  function showStoredChat(id: string, record: StoredChatSession): void {
    if (copyIn(id, record)) runtime.scheduleSave(id);
    if (current() === id) runtime.refresh();
  }

  function hydrate(id: string): Promise<void> {
    if (!store.cachedSummary(id)) return Promise.resolve();
    const cached = store.cachedRecord(id);
    if (cached) {
      // A view made before the record was cached (a star or rename reads it) still needs it.
      if (runtime.hasView(id) && !runtime.view(id).storedChatLoaded) {
        fill(id, cached);
        if (current() === id) runtime.refresh();
      }
      setLoading(id, false);
      return Promise.resolve();
    }
    const running = hydrations.get(id);
    if (running) return running;
    const run = (async () => {
      setLoading(id, true);
      try {
        // A save that raced with the load leaves the newer record in the cache.
        const record = (await store.loadRecord(id)) ?? store.cachedRecord(id);
        if (record) fill(id, record);
        await reloadMountsAndAssets(id);
        if (current() === id) {
          runtime.refresh();
          deps.onSessionChange();
        }
      } catch (error) {
        log.error(`Failed to load session ${id}:`, error);
      } finally {
        hydrations.delete(id);
        setLoading(id, false);
        deps.onSessionChange();
      }
    })();
    hydrations.set(id, run);
    return run;
  }

  async function loadSession(id: string): Promise<void> {
    const summary = store.cachedSummary(id);
    const record = store.cachedRecord(id);
    if (!summary && !record) return;
    const previous = current();
    if (previous && previous !== id) runtime.flushSave(previous);
    runtime.view(id);
    runtime.runEntry(id);
    const swept = deps.sweep?.(id) ?? false;
    store.setCurrentSessionId(id);
    state.isSessionLoading = Boolean(summary && !record);
    runtime.refresh();
    deps.onSessionChange();
    deps.setTitle(id, summary?.title ?? record?.title ?? '');
    void reloadMountsAndAssets(id).then(() => current() === id && runtime.refresh());
    await hydrate(id);
    if (swept) runtime.scheduleSave(id);
  }

  async function newSession(): Promise<void> {
    const previous = current();
    const record = store.createSession();
    // A new session has no stored chat to wait for.
    runtime.view(record.id).storedChatLoaded = true;
    runtime.runEntry(record.id);
    if (previous && previous !== record.id) runtime.flushSave(previous);
    state.isSessionLoading = false;
    runtime.refresh();
    deps.onSessionChange();
    deps.setTitle(record.id, record.title);
  }

  function hasWork(id: string, includePending: boolean): boolean {
    const e = runtime.runEntry(id);
    return Boolean(
      e.runningRequestId ||
        e.queuedRequestIds.length ||
        (includePending && (e.pendingAskRequestId || e.pendingApprovalRequestId)),
    );
  }

  function clearChat(): void {
    const id = current();
    if (!id) return;
    const v = runtime.view(id);
    if (hasWork(id, false)) {
      v.error = chatErrorOf(new PageTextError('chat.clearBusy'));
      runtime.refresh();
      return;
    }
    Object.assign(v, emptyConversation());
    runtime.clearStalled();
    runtime.dropContextUsage(id);
    runtime.flushSave(id);
    runtime.refresh();
  }

  async function deleteSession(id: string): Promise<{ ok: boolean; reason?: string }> {
    if (hasWork(id, true)) return { ok: false, reason: DELETE_BUSY_REASON };
    try {
      await store.deleteSession(id);
    } catch (error) {
      return { ok: false, reason: `Failed to delete session files: ${errorText(error)}` };
    }
    runtime.forgetSession(id);
    store.rememberPermissionMode(id, null);
    // Read after the delete: a session the user opened meanwhile stays open. The store
    // clears the current id when it was the deleted session.
    const after = current();
    if (after === id || after === null) {
      const next = store.cachedSummaries()[0];
      if (next) await loadSession(next.id);
      else await newSession();
    }
    runtime.internals.publishAll();
    deps.onSessionChange();
    return { ok: true };
  }

  function setSelectedModelId(raw: string | null): void {
    const id = (raw ?? '').trim() || null;
    runtime.setPendingModelId(id);
    const sessionId = current();
    if (!sessionId) return;
    const v = runtime.view(sessionId);
    if (v.selectedModelId === id) return;
    v.selectedModelId = id;
    v.selectedModelDirty = true;
    const hasMessages =
      v.messages.length > 0 ||
      (store.cachedSummary(sessionId)?.messageCount ?? 0) > 0 ||
      (store.cachedRecord(sessionId)?.messages.length ?? 0) > 0;
    if (hasMessages) runtime.scheduleSave(sessionId);
    runtime.refresh();
  }

  function setPermissionMode(mode: string): void {
    const sessionId = current();
    if (!sessionId) return;
    runtime.setPermissionMode(sessionId, mode);
    store.rememberPermissionMode(sessionId, runtime.permissionMode(sessionId));
  }

  async function updateMounts(
    change: (sessionId: string) => Promise<SessionFolderMountView[]>,
  ): Promise<SessionFolderMountView[]> {
    const sessionId = current();
    if (!sessionId) return [];
    const list = await change(sessionId);
    runtime.view(sessionId).folderMounts = list;
    runtime.refresh();
    return list;
  }

  function editLastUserMessageAndResend(userMessageId: string, content: string, uiLanguage?: UiLanguage): void {
    const sessionId = current();
    if (!sessionId) throw new PageTextError('chat.noSession');
    const v = runtime.view(sessionId);
    const template = [...v.messages]
      .reverse()
      .map((m) => (m.requestId ? runtime.requestContext(m.requestId) : undefined))
      .find((ctx) => ctx !== undefined);
    const at = v.messages.map((m) => m.role).lastIndexOf('user');
    const fail = (reason: string) => new PageTextError('chat.edit.failed', { reason });
    if (at < 0) throw fail('message_not_found');
    if (v.messages[at].id !== userMessageId) throw fail('message_not_last_user');
    const edited: ChatMessageRecord = { ...v.messages[at], content: content.trim() };
    if (!edited.content && !edited.attachments?.length && !edited.contextSnippets?.length) throw fail('empty_message');
    const removed = v.messages.slice(at + 1);
    const requestId = deps.newId('req-');
    const assistant: ChatMessageRecord = { id: deps.newId('assistant-'), role: 'assistant', content: '', requestId };
    const removedRequests = removed.map((m) => m.requestId).filter((r): r is string => Boolean(r));
    for (const old of removedRequests) runtime.replaceRequest(old);
    const progress = { ...v.progressByMessageId };
    for (const m of removed) delete progress[m.id];
    v.progressByMessageId = progress;
    const usage = runtime.contextUsage(sessionId);
    if (usage && removedRequests.includes(usage.requestId)) runtime.dropContextUsage(sessionId);
    v.messages = [...v.messages.slice(0, at), edited, assistant];
    v.error = null;
    runtime.registerRequest({
      requestId,
      sessionId,
      assistantMessageId: assistant.id,
      userMessageId: edited.id,
      baseMessages: v.messages.slice(0, -1),
      askSeen: false,
      flowContext: template?.flowContext,
      permissionMode: template?.permissionMode ?? runtime.permissionMode(sessionId),
      selectedModelId: template ? template.selectedModelId : v.selectedModelId,
      uiLanguage,
    });
    runtime.scheduleSave(sessionId);
    runtime.refresh();
  }

  async function exportReport(options: ExportReportOptions): Promise<ExportResponse> {
    if (!deps.exportReport) return { status: 'error', reason: EXPORT_OUTSIDE_SHELL_REASON };
    const sessionId = current();
    if (!sessionId) return { status: 'error', reason: EXPORT_NO_SESSION_REASON };
    const v = runtime.view(sessionId);
    const title = store.cachedSummary(sessionId)?.title ?? store.cachedRecord(sessionId)?.title;
    const messages = exportMessages(v.messages, v.imageAssets, deps.contentForModel);
    try {
      return readExportResponse(await deps.exportReport(exportRequest(sessionId, title, messages, options)));
    } catch (error) {
      return { status: 'error', reason: errorText(error) };
    }
  }

  // Appends the message that shows the written files to the exported session and saves it
  // like any other change; answers whether the answer named a file.
  function addExportResult(sessionId: string, response: ExportResponse, uiLanguage: UiLanguage): boolean {
    const message = exportResultMessage(response, deps.newId, uiLanguage);
    if (!message) return false;
    const v = runtime.view(sessionId);
    v.messages = [...v.messages, message];
    runtime.scheduleSave(sessionId);
    runtime.refresh();
    return true;
  }

  return {
    state,
    loadSession,
    hydrate,
    showStoredChat,
    newSession,
    clearChat,
    deleteSession,
    setSelectedModelId,
    setPermissionMode,
    addFolderMountsFromPicker: () => updateMounts((id) => store.addFolderMountsFromPicker(id)),
    replaceFolderMountIds: (ids: string[]) => updateMounts((id) => store.replaceFolderMounts(id, ids)),
    editLastUserMessageAndResend,
    exportReport,
    addExportResult,
  };
}

export type SessionActions = ReturnType<typeof createSessionActions>;
