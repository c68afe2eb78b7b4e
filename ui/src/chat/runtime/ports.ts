import type { Bridge } from '../../bridge/bridge';
import type { SaveRequest } from '../store/saveScheduler';
import type { ChatMessageRecord } from '../progress/types';
import { pageTextOf } from '../../i18n/pageText';
import type { ChatError, ChatSessionView, ContextUsageSnapshot, UiLanguage } from './types';

// What the chat runtime needs of the outside world; tests hand in doubles, the app the
// desktop bridge, the session store and the sign-in helpers.

export type ChatBridge = Bridge;

export interface RuntimeClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface RuntimeSessions {
  currentSessionId(): string | null;
  setCurrentSessionId(id: string | null): void;
  // Creates a new, not yet saved session and answers its id.
  createSession(): string;
  // What a session's view starts with: the store's cached chat and its caches.
  initialView?(sessionId: string): InitialView;
  // While the start-up has not yet made a session current: settles once it has.
  startingUp?(): Promise<void> | null;
  // Loads the stored chat into a view that has not received it; null when there is nothing to load.
  loadStoredChat?(sessionId: string): Promise<void> | null;
  // Whether the store knows the session (its summary or its full record).
  hasStoredChat?(sessionId: string): boolean;
  // Makes a known session the current one, as a click in the conversation list does.
  switchTo?(sessionId: string): Promise<void>;
}

export interface InitialView {
  view: Partial<ChatSessionView>;
  contextUsage: ContextUsageSnapshot | null;
}

export type AuthRecovery = 'refreshed' | 'unavailable' | 'signed_out' | 'not_auth_error';

export interface RuntimeDeps {
  bridge: ChatBridge;
  clock: RuntimeClock;
  sessions: RuntimeSessions;
  // Writes the session's view (deferred, flushed, or flushed right after the current task); the store decides what changed.
  persist(sessionId: string, mode: SaveRequest): void;
  newId(prefix: string): string;
  uiLanguage(): UiLanguage;
  withAuthRetry<T>(call: () => Promise<T>, options?: { preflight?: boolean }): Promise<T>;
  recoverFromAuthError(errorText: string): Promise<AuthRecovery>;
  // Appends the context-snippet block to a message's text for the model.
  contentForModel?(message: { content: string; contextSnippets?: unknown[] }): string;
  log: { warn(...args: unknown[]): void; error(...args: unknown[]): void };
  onPublish?(): void;
  // The first message of a session: saved at once and named (instead of a deferred save).
  onFirstMessage?(sessionId: string, message: ChatMessageRecord, uiLanguage: UiLanguage): void;
  // A tool step brought a result: the session's image assets may have changed.
  onToolResult?(sessionId: string): void;
  // An event of a request this page holds no context for (one another page runs).
  onUnknownRequest?(requestId: string): void;
  // The end of such a request; `replay` hands the end on once the page follows the request.
  onUnknownRequestEnded?(requestId: string, replay: () => void): void;
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** A failure as a view keeps it: its text, and the page's own words when they are, to be worded where shown. */
export function chatErrorOf(error: unknown): ChatError {
  const text = pageTextOf(error);
  return text ? { message: errorText(error), text } : { message: errorText(error) };
}
