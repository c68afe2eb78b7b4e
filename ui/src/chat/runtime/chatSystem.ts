import type { Bridge } from '../../bridge/bridge';
import type { ChatMessageRecord } from '../progress/types';
import type { ConsoleLike, KeyValueStorage } from '../store/localSessions';
import type { SessionFolderMountView } from '../store/records';
import { createSaveScheduler, type SaveRequest } from '../store/saveScheduler';
import { createSessionStore } from '../store/sessionStore';
import { createSchedulerApi } from '../../drawers/automation/schedulerApi';
import { SCHEDULER_TRIGGER_EVENT, createScheduledRuns } from '../scheduled/scheduledRuns';
import { createViewSaving } from '../store/viewSaving';
import { createChatRuntime } from './chatRuntime';
import { PageTextError } from '../../i18n/pageText';
import { chatErrorOf, type AuthRecovery, type RuntimeClock } from './ports';
import { mergePublished, type PublishedChatState } from './publishedState';
import { createRequestRecovery } from './recovery';
import { createSessionActions } from './sessionActions';
import { createStoredChatSync } from './storedChatSync';
import { viewContentFromRecord } from './storedView';
import type { UiLanguage } from './types';

export interface ChatSystemDeps {
  bridge: Bridge;
  clock: RuntimeClock;
  storage: KeyValueStorage;
  log: ConsoleLike;
  inShell: boolean;
  newId(prefix: string): string;
  uiLanguage(): UiLanguage;
  withAuthRetry<T>(call: () => Promise<T>, options?: { preflight?: boolean }): Promise<T>;
  recoverFromAuthError(errorText: string): Promise<AuthRecovery>;
  contentForModel?(message: ChatMessageRecord): string;
  requestIdle?: (callback: () => void, deadlineMs: number) => void;
  random?: () => number;
}

// The chat area's state: store, runtime, session actions and recovery wired together,
// with one published state that components read.
export function createChatSystem(deps: ChatSystemDeps) {
  const { bridge, clock, log } = deps;
  const store = createSessionStore({
    bridge,
    clock,
    storage: deps.storage,
    log,
    inShell: deps.inShell,
    random: deps.random,
    requestIdle: deps.requestIdle,
  });
  const listeners = new Set<() => void>();
  let published: PublishedChatState | null = null;
  let title = { sessionId: null as string | null, title: '' };
  // Settles when the start-up has made a session current; until then the chat shows as
  // loading and messages wait for it.
  let opening: Promise<void> | null = null;
  let stopTimers: (() => void) | null = null;
  let stopSettling: (() => void) | null = null;

  // The runtime and the savers refer to each other through these late-bound calls.
  let persistNow: (sessionId: string, mode: 'defer' | 'flush') => Promise<void> = async () => undefined;
  const scheduler = createSaveScheduler(clock, (id, mode) => void persistNow(id, mode));
  const persist = (sessionId: string, mode: SaveRequest) => {
    if (mode === 'flush') scheduler.flush(sessionId);
    else if (mode === 'soon') scheduler.flushSoon(sessionId);
    else scheduler.schedule(sessionId, mode);
  };

  const runtime = createChatRuntime({
    bridge,
    clock,
    sessions: {
      currentSessionId: () => store.currentSessionId(),
      setCurrentSessionId: (id) => store.setCurrentSessionId(id),
      createSession: () => store.createSession().id,
      initialView: (id) => {
        const caches = { folderMounts: store.cachedFolderMounts(id), imageAssets: store.cachedImageAssets(id) };
        const record = store.cachedRecord(id);
        if (!record) return { view: caches, contextUsage: null };
        const { messages, progressByMessageId, selectedModelId, contextUsage } = viewContentFromRecord(record);
        return {
          view: { ...caches, messages, progressByMessageId, selectedModelId, storedChatLoaded: true },
          contextUsage,
        };
      },
      startingUp: () => opening,
      loadStoredChat: (id) => {
        const loaded = runtime.hasView(id) ? runtime.view(id).storedChatLoaded : store.cachedRecord(id) !== null;
        return loaded || !store.cachedSummary(id) ? null : actions.hydrate(id);
      },
      hasStoredChat: (id) => store.cachedSummary(id) !== null || store.cachedRecord(id) !== null,
      switchTo: (id) => actions.loadSession(id),
    },
    persist,
    newId: deps.newId,
    uiLanguage: deps.uiLanguage,
    withAuthRetry: deps.withAuthRetry,
    recoverFromAuthError: deps.recoverFromAuthError,
    contentForModel: deps.contentForModel as never,
    log,
    onPublish: () => publishNow(),
    onUnknownRequest: (requestId) => recovery.heardUnknownRequest(requestId),
    onUnknownRequestEnded: (requestId, replay) => recovery.heardUnknownRequestEnd(requestId, replay),
    onToolResult: (sessionId) => {
      void store
        .loadImageAssets(sessionId, true)
        .then((list) => {
          runtime.view(sessionId).imageAssets = list;
          if (store.currentSessionId() === sessionId) publishNow();
        })
        .catch((error) => log.error('Failed to load session image assets:', error));
    },
    onFirstMessage: (sessionId, message, uiLanguage) => {
      const firstSave = saving.persistSessionView(sessionId, 'defer');
      void saving.generateTitle(sessionId, message, firstSave, uiLanguage, {
        isCurrent: (id) => store.currentSessionId() === id,
        showTitle: (id, text) => setTitle(id, text),
        scheduleSave: (id) => scheduler.schedule(id),
      });
    },
  });

  const saving = createViewSaving({
    bridge,
    store,
    log,
    now: () => clock.now(),
    withAuthRetry: deps.withAuthRetry,
    contentForModel: deps.contentForModel,
    view: (id) => {
      if (!runtime.hasView(id)) return null;
      const v = runtime.view(id);
      return {
        messages: v.messages,
        progressByMessageId: v.progressByMessageId,
        contextUsage: runtime.contextUsage(id),
        selectedModelId: v.selectedModelId,
        busy: Boolean(v.activeRequestId || v.pendingAsk || v.pendingApproval),
        storedChatLoaded: v.storedChatLoaded,
      };
    },
    onSaved: (id, model) => {
      if (runtime.hasView(id) && runtime.view(id).selectedModelId === model) runtime.view(id).selectedModelDirty = false;
    },
  });
  persistNow = (id, mode) => saving.persistSessionView(id, mode);

  function setTitle(sessionId: string | null, text: string) {
    title = { sessionId: (sessionId ?? '').trim() || null, title: text };
    notify();
  }

  const actions = createSessionActions({
    runtime,
    store,
    newId: deps.newId,
    setTitle,
    onSessionChange: () => publishNow(),
    log,
    sweep: (id) => recovery.sweepOrphanedSkillProgress(id),
    // Only with a core, whose running requests another page may have started.
    onStoredChatShown: deps.inShell ? (id) => recovery.storedChatShown(id) : undefined,
    exportReport: deps.inShell
      ? (request) => deps.withAuthRetry(() => bridge.invoke('export_report', { request }))
      : undefined,
    contentForModel: deps.contentForModel,
  });

  // Another page's saves of a chat this page shows are read in and shown.
  const storedChats = createStoredChatSync({ bridge, store, runtime, actions, scheduler, log });
  let stopStoredChats: (() => void) | null = null;

  const recovery = createRequestRecovery({
    runtime,
    bridge,
    clock,
    log,
    hydrate: (id) => actions.hydrate(id),
    save: (id) => scheduler.schedule(id),
  });

  const scheduledRuns = createScheduledRuns({
    api: createSchedulerApi((command, args) => bridge.invoke(command, args), () => deps.inShell),
    store,
    enqueue: (options) => runtime.enqueueChatMessage(options),
    ready: () => startedUp,
    log,
  });
  let stopTriggers: (() => void) | null = null;
  // Settles once the start-up has opened its session, so a run switching to its own
  // conversation is not switched away from by the start-up.
  let finishStartup = () => {};
  const startedUp = new Promise<void>((resolve) => (finishStartup = resolve));
  let disposed = false;

  // Triggers sent while the page runs; the run ids handled are remembered, so a trigger
  // also found in the pending list runs once. One sent while the socket was down
  // waits in the pending list, read again on every reconnect.
  async function listenForTriggers(): Promise<void> {
    if (!deps.inShell) return;
    const offReconnect = bridge.onReconnect?.(() => void runPendingTriggers()) ?? (() => {});
    try {
      const off = await bridge.listen(SCHEDULER_TRIGGER_EVENT, (payload) => {
        scheduledRuns.handleSchedulerTrigger(payload as never).catch((error) => log.error('Failed to handle scheduler trigger:', error));
      });
      const stop = () => {
        off();
        offReconnect();
      };
      if (disposed) stop();
      else stopTriggers = stop;
    } catch (error) {
      offReconnect();
      log.error('Failed to listen for scheduler triggers:', error);
    }
  }

  // The pending list is asked for once the core's commands are known to include it.
  function whenCommandsKnown(): Promise<void> {
    if (runtime.commands.known()) return Promise.resolve();
    return new Promise((resolve) => {
      const off = runtime.commands.subscribe(() => {
        off();
        resolve();
      });
    });
  }

  async function runPendingTriggers(): Promise<void> {
    if (!deps.inShell) return;
    await whenCommandsKnown();
    if (disposed || !runtime.commands.has('scheduler_list_pending_triggers')) return;
    await scheduledRuns.runPendingTriggers();
  }

  // The modes chosen before the page was reloaded.
  runtime.restorePermissionModes(store.permissionModes());

  store.onTitleChange((id, text) => {
    if (store.currentSessionId() === id) setTitle(id, text);
  });

  function compute(): PublishedChatState {
    const sessionId = opening ? null : store.currentSessionId();
    const v = sessionId ? runtime.view(sessionId) : null;
    // The pending choice follows the current session's model at every refresh.
    if (v) runtime.setPendingModelId(v.selectedModelId);
    const entry = sessionId ? runtime.runEntry(sessionId) : null;
    const sessionRuntimeMap = Object.fromEntries(
      [...runtime.internals.entries.keys()].map((id) => [id, { ...runtime.runEntry(id) }]),
    );
    return {
      messages: v?.messages ?? [],
      progress: v?.activeProgress ?? null,
      progressHistory: v?.activeProgressHistory ?? [],
      progressByMessageId: v?.progressByMessageId ?? {},
      folderMounts: (v?.folderMounts ?? []) as SessionFolderMountView[],
      imageAssets: v?.imageAssets ?? [],
      contextUsage: sessionId ? runtime.contextUsage(sessionId) : null,
      pendingAsk: v?.pendingAsk ?? null,
      pendingApproval: v?.pendingApproval ?? null,
      error: v?.error ?? null,
      sessionId,
      isSessionLoading: isSessionLoading(sessionId),
      isLoading: Boolean(entry?.runningRequestId),
      isStopping: Boolean(entry?.runningRequestId && runtime.isStopping(entry.runningRequestId)),
      activeAssistantMessageId: entry?.runningRequestId
        ? (runtime.task(entry.runningRequestId)?.assistantMessageId ?? null)
        : null,
      queuedCountForSession: entry?.queuedRequestIds.length ?? 0,
      sessionRuntimeMap,
      globalTaskStats: runtime.globalTaskStats(),
      permissionMode: runtime.permissionMode(sessionId),
      selectedModelId: v ? v.selectedModelId : runtime.pendingModelId(),
      input: runtime.input,
    };
  }

  function isSessionLoading(sessionId: string | null): boolean {
    return opening !== null || (sessionId !== null && actions.state.isSessionLoading);
  }

  function notify() {
    for (const listener of [...listeners]) listener();
  }

  function publishNow() {
    const next = mergePublished(published, compute());
    if (next === published) return;
    published = next;
    notify();
  }

  // Saves every open session at once when the window is hidden or about to close.
  function flushAll() {
    scheduler.flushAll(runtime.viewIds());
  }

  async function start(): Promise<void> {
    if (deps.inShell) {
      void storedChats.listen().then((stop) => {
        if (disposed) stop();
        else stopStoredChats = stop;
      });
    }
    const listening = listenForTriggers();
    try {
      await startUp();
    } finally {
      finishStartup();
    }
    await listening;
    void runPendingTriggers();
  }

  async function startUp(): Promise<void> {
    let opened = () => {};
    let migration: Awaited<ReturnType<typeof store.startup>> | null = null;
    let first: string | undefined;
    opening = new Promise<void>((resolve) => (opened = resolve));
    publishNow();
    try {
      await runtime.start();
      try {
        migration = await store.startup();
      } catch (error) {
        log.error('Failed to bootstrap chat storage:', error);
      }
      const summaries = store.cachedSummaries();
      const stored = store.currentSessionId();
      first = (stored && summaries.find((s) => s.id === stored)?.id) || summaries[0]?.id;
    } finally {
      // Messages that waited go on once the session below is current; its loading shows from here.
      opening = null;
      opened();
    }
    if (first) await actions.loadSession(first);
    else await actions.newSession();
    if (migration && migration.failedCount > 0) {
      const id = store.currentSessionId();
      const failure = new PageTextError('chat.migrationFailed', { migrated: migration.migratedCount, failed: migration.failedCount });
      if (id) runtime.view(id).error = chatErrorOf(failure);
    }
    publishNow();
    void recovery.recoverRunningRequests();
    stopTimers = recovery.startTimers();
    // A core restarted under the page forgot its requests: the page asks which still run, and
    // writes again what it was saving when the connection went.
    if (!disposed)
      stopSettling =
        bridge.onReconnect?.(() => {
          void recovery.settleLostRequests();
          void saving.writeLostAgain();
        }) ?? null;
  }

  function dispose() {
    disposed = true;
    stopTriggers?.();
    stopTriggers = null;
    stopStoredChats?.();
    stopStoredChats = null;
    flushAll();
    stopTimers?.();
    stopSettling?.();
    runtime.dispose();
  }

  return {
    bridge,
    store,
    runtime,
    actions,
    recovery,
    scheduledRuns,
    start,
    dispose,
    flushAll,
    // A refused save written again from the store's copy, with its transcript; false when there is no copy.
    saveAgain: (sessionId: string) => saving.saveAgain(sessionId),
    // Sending is ignored while the current session's stored chat is still loading.
    handleSubmit: (options: Parameters<typeof runtime.handleSubmit>[0] = {}) =>
      runtime.handleSubmit(options, isSessionLoading(store.currentSessionId())),
    getState: (): PublishedChatState => published ?? (published = compute()),
    getTitle: () => title,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export type ChatSystem = ReturnType<typeof createChatSystem>;
