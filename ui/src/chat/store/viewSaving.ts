import { failedForConnection, type Bridge, type Unread } from '../../bridge/bridge';
import { logCallFailure } from '../../bridge/connection';
import type { GenerateSessionTitleResponse } from '../../generated/records';
import { contextUsageFromProgress, withRecomputedArtifacts } from '../progress/progressModel';
import type { ChatMessageRecord, ContextUsageSnapshot, ProgressMap } from '../progress/types';
import type { ConsoleLike } from './localSessions';
import type { StoredChatSession } from './records';
import type { SaveMode } from './saveScheduler';
import { scrubMessage, scrubProgressItem } from './secrets';
import type { SessionStore } from './sessionStore';
import { DEFAULT_TITLE, fallbackTitle, firstUserMessage, isAutomaticTitle, isPlaceholderTitle } from './titles';

// What a save needs of the chat runtime's view of a session.
export interface SessionViewSnapshot {
  messages: ChatMessageRecord[];
  progressByMessageId: ProgressMap;
  contextUsage: ContextUsageSnapshot | null;
  selectedModelId: string | null;
  busy: boolean; // an active request, a pending question or approval
  // The view holds the whole conversation: the stored chat was copied in, or the session is new.
  storedChatLoaded: boolean;
}

export interface ViewSavingDeps {
  bridge: Bridge;
  store: SessionStore;
  log: ConsoleLike;
  now(): number;
  view(sessionId: string): SessionViewSnapshot | null;
  // Clears the view's model-dirty flag when its model still equals the saved one.
  onSaved?(sessionId: string, savedModelId: string | null): void;
  // The message text with its snippet block, as the model and the history see it.
  contentForModel?(message: ChatMessageRecord): string;
  withAuthRetry<T>(call: () => Promise<T>, options?: { preflight?: boolean }): Promise<T>;
}

export interface TitleHooks {
  isCurrent(sessionId: string): boolean;
  showTitle(sessionId: string, title: string): void;
  scheduleSave(sessionId: string): void;
}

export const TITLE_ATTEMPTS = 4;
const MESSAGE_KEYS = ['id', 'role', 'content', 'attachments', 'contextSnippets'] as const;
const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const singleSpaced = (text: string) => text.replace(/\s+/gu, ' ').trim();

function messageIdentity(list: ChatMessageRecord[]) {
  return list.map((m) => MESSAGE_KEYS.map((k) => m[k] ?? null));
}

export function createViewSaving(deps: ViewSavingDeps) {
  const { bridge, store, log } = deps;
  const pendingTitles = new Map<string, string>();
  const generating = new Set<string>();
  // Conversations whose transcript (chat.md) lags their stored chat: a save or
  // a transcript write failed since it was last written. The next save that
  // goes through writes it again, whatever its mode.
  const transcriptBehind = new Set<string>();
  // Transcripts whose write went with the connection (the core ended or was
  // killed while it was under way); the store keeps the chats whose save went.
  const lostTranscripts = new Set<string>();
  const content = (m: ChatMessageRecord) => deps.contentForModel?.(m) ?? m.content;

  // Writes the transcript of what was just saved: `messages`, or the stored
  // chat's when the save was merged with another page's messages.
  async function writeTranscript(sessionId: string, messages: ChatMessageRecord[], merged: boolean, title: string) {
    const savedTitle = store.cachedRecord(sessionId)?.title ?? title;
    const stored = merged ? await store.reloadRecord(sessionId).catch(() => null) : null;
    const request = {
      session_id: sessionId,
      session_title: savedTitle === DEFAULT_TITLE ? null : savedTitle,
      messages: (stored?.messages ?? messages).map((m) => ({ role: m.role, content: content(m), timestamp: deps.now() })),
    };
    try {
      await bridge.invoke('sync_chat_history', { request });
      transcriptBehind.delete(sessionId);
    } catch (error) {
      if (failedForConnection(error)) lostTranscripts.add(sessionId);
      failedWrite(sessionId, `Failed to sync chat history for session ${sessionId}:`, error);
    }
  }

  // A write the core refused is an error; one lost with the connection is written again on reconnect.
  function failedWrite(sessionId: string, text: string, error: unknown) {
    transcriptBehind.add(sessionId);
    logCallFailure(log, text, error);
  }

  /**
   * Writes again, from the cached copy, what went with the connection (a chat's save, with its
   * transcript, or the transcript alone): called once the page is back.
   */
  async function writeLostAgain(): Promise<void> {
    const chats = store.takeLostWrites();
    const transcripts = [...lostTranscripts].filter((id) => !chats.includes(id));
    lostTranscripts.clear();
    for (const sessionId of chats) await saveAgain(sessionId);
    for (const sessionId of transcripts) {
      const cached = store.cachedRecord(sessionId);
      if (cached && store.inShell) await writeTranscript(sessionId, cached.messages, false, cached.title);
    }
  }

  function baseRecord(sessionId: string, view: SessionViewSnapshot): StoredChatSession | null {
    // A view that never received the stored chat holds at most part of the
    // conversation: written, it would replace the stored one.
    if (!view.storedChatLoaded) return null;
    const record = store.cachedRecord(sessionId);
    if (record) return record;
    const empty = view.messages.length === 0 && Object.keys(view.progressByMessageId).length === 0 && !view.busy;
    if (empty) return null;
    const summary = store.cachedSummary(sessionId);
    if (!summary) return null;
    return {
      id: summary.id,
      title: summary.title,
      createdAt: summary.createdAt,
      updatedAt: summary.updatedAt,
      messages: [],
      progressByMessageId: {},
      operationSnapshotsByMessageId: {},
      contextUsage: null,
      selectedModelId: null,
      starred: summary.starred,
    };
  }

  async function persistSessionView(sessionId: string, mode: SaveMode): Promise<void> {
    const view = deps.view(sessionId);
    if (!view) return;
    const base = baseRecord(sessionId, view);
    if (!base) return;
    const messages = view.messages.map((m) =>
      scrubMessage(withRecomputedArtifacts(m, view.progressByMessageId[m.id])),
    );
    const progressByMessageId: ProgressMap = {};
    for (const [id, list] of Object.entries(view.progressByMessageId)) {
      progressByMessageId[id] = list.map(scrubProgressItem);
    }
    const contextUsage = view.contextUsage ?? contextUsageFromProgress(view.progressByMessageId) ?? null;
    const pending = pendingTitles.get(sessionId);
    const first = firstUserMessage(view.messages);
    const applyPending = pending !== undefined && isAutomaticTitle(base.title, first);
    const title = applyPending ? pending : base.title;
    const model = view.selectedModelId;
    if (
      same(messages, base.messages) &&
      same(progressByMessageId, base.progressByMessageId) &&
      same(contextUsage, base.contextUsage) &&
      same(model, base.selectedModelId) &&
      title === base.title
    ) {
      deps.onSaved?.(sessionId, model);
      if (transcriptBehind.has(sessionId) && store.inShell) await writeTranscript(sessionId, view.messages, false, title);
      return;
    }
    const touch = !same(messageIdentity(messages), messageIdentity(base.messages));
    const record: StoredChatSession = {
      ...base,
      title,
      messages,
      progressByMessageId,
      contextUsage,
      selectedModelId: model,
      operationSnapshotsByMessageId: {},
    };
    let merged = false;
    try {
      merged = await store.saveSession(record, { touchUpdatedAt: touch });
    } catch (error) {
      failedWrite(sessionId, `Failed to persist session ${sessionId}:`, error);
      return;
    }
    deps.onSaved?.(sessionId, model);
    if (applyPending && pendingTitles.get(sessionId) === pending) pendingTitles.delete(sessionId);
    if ((mode === 'flush' || transcriptBehind.has(sessionId)) && store.inShell)
      await writeTranscript(sessionId, view.messages, merged, title);
  }

  /**
   * Writes a refused save again from the store's cached copy (what it wrote,
   * or newer), and the transcript with it; false when there is no copy.
   */
  async function saveAgain(sessionId: string): Promise<boolean> {
    const cached = store.cachedRecord(sessionId);
    if (!cached) return false;
    let merged = false;
    try {
      merged = await store.saveSession(cached, { touchUpdatedAt: false });
    } catch {
      transcriptBehind.add(sessionId);
      return true;
    }
    if (store.inShell) await writeTranscript(sessionId, cached.messages, merged, cached.title);
    return true;
  }

  async function askForTitle(sessionId: string, message: ChatMessageRecord, uiLanguage: string): Promise<string> {
    const attachments = (message.attachments ?? [])
      .map((a) => ({ name: (a.name ?? '').trim(), mime_type: a.mimeType || null }))
      .filter((a) => a.name !== '');
    const request: Record<string, unknown> = { session_id: sessionId, content: message.content, ui_language: uiLanguage };
    if (attachments.length) request.attachments = attachments;
    for (let attempt = 0; attempt < TITLE_ATTEMPTS; attempt += 1) {
      try {
        // The message's own request has just made the credential fresh.
        const answer = await deps.withAuthRetry(
          () => bridge.invoke<Unread<GenerateSessionTitleResponse> | null>('generate_chat_session_title', { request }),
          { preflight: false },
        );
        const title = singleSpaced(typeof answer?.title === 'string' ? answer.title : '');
        if (title && !isPlaceholderTitle(title)) return title;
      } catch {
        // A failed attempt is followed by the next one.
      }
    }
    return fallbackTitle(message);
  }

  // Names a new session after its first message; the user's own title always wins.
  async function generateTitle(
    sessionId: string,
    message: ChatMessageRecord,
    firstSave: Promise<unknown>,
    uiLanguage: string,
    hooks: TitleHooks,
  ): Promise<void> {
    if (!store.inShell || generating.has(sessionId)) return;
    const known = store.cachedRecord(sessionId) ?? store.cachedSummary(sessionId);
    if (known?.title.startsWith('Scheduler - ')) return;
    generating.add(sessionId);
    try {
      try {
        await firstSave;
      } catch (error) {
        log.error(`Failed to persist initial New Task title for session ${sessionId}:`, error);
      }
      const title = await askForTitle(sessionId, message, uiLanguage);
      if (!title || title === DEFAULT_TITLE) return;
      pendingTitles.set(sessionId, title);
      const stored = store.cachedRecord(sessionId) ?? store.cachedSummary(sessionId);
      if (!stored) {
        if (hooks.isCurrent(sessionId)) hooks.showTitle(sessionId, title);
        hooks.scheduleSave(sessionId);
        return;
      }
      if (!isAutomaticTitle(stored.title, message)) {
        pendingTitles.delete(sessionId);
        return;
      }
      if (hooks.isCurrent(sessionId)) hooks.showTitle(sessionId, title);
      hooks.scheduleSave(sessionId);
      await store.renameSession(sessionId, title);
      if (store.cachedRecord(sessionId)?.title === title) pendingTitles.delete(sessionId);
    } catch (error) {
      log.error('Failed to generate model session title:', error);
    } finally {
      generating.delete(sessionId);
    }
  }

  return {
    persistSessionView,
    saveAgain,
    writeLostAgain,
    generateTitle,
    pendingTitle: (sessionId: string) => pendingTitles.get(sessionId) ?? null,
  };
}

export type ViewSaving = ReturnType<typeof createViewSaving>;
