// The session list kept in the webview's local storage (older interface versions, and
// the store itself outside the desktop shell).

export const LEGACY_SESSIONS_KEY = 'patent-agent-sessions';
export const CURRENT_SESSION_KEY = 'patent-agent-current-session';
/** The permission mode chosen in each conversation: a JSON object from session id to mode. */
export const PERMISSION_MODES_KEY = 'ostrel-chat-permission-modes';

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface ConsoleLike {
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface LocalSessionLike {
  id: string;
  title?: string;
  updatedAt?: number;
  starred?: boolean;
}

export function isQuotaError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const e = error as { name?: unknown; code?: unknown };
  return (
    e.name === 'QuotaExceededError' || e.name === 'NS_ERROR_DOM_QUOTA_REACHED' || e.code === 22 || e.code === 1014
  );
}

export function readLocalSessions<T>(storage: KeyValueStorage, log: ConsoleLike): T[] {
  const raw = storage.getItem(LEGACY_SESSIONS_KEY);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? (parsed as T[]) : [];
  } catch (error) {
    log.error('Failed to parse legacy local sessions:', error);
    return [];
  }
}

function updatedAtOf(session: LocalSessionLike): number {
  return typeof session.updatedAt === 'number' && Number.isFinite(session.updatedAt) ? session.updatedAt : 0;
}

function evictionIndex(list: LocalSessionLike[]): number {
  const pool = list.some((s) => !s.starred) ? list.filter((s) => !s.starred) : list;
  const victim = pool.reduce((oldest, s) => (updatedAtOf(s) < updatedAtOf(oldest) ? s : oldest));
  return list.indexOf(victim);
}

// Writes the list; when storage is full, drops the oldest non-starred session (starred
// ones only when nothing else is left) and tries again. Answers the list written, or
// null when nothing could be written.
export function writeLocalSessions<T extends LocalSessionLike>(
  storage: KeyValueStorage,
  sessions: T[],
  log: ConsoleLike,
): T[] | null {
  const list = [...sessions];
  for (;;) {
    try {
      storage.setItem(LEGACY_SESSIONS_KEY, JSON.stringify(list));
      return list;
    } catch (error) {
      if (!isQuotaError(error) || list.length === 0) {
        log.error('Failed to write local sessions:', error);
        return null;
      }
      const [evicted] = list.splice(evictionIndex(list), 1);
      log.warn(
        `[chat-storage] localStorage quota exceeded; evicted session ${evicted.id} (${evicted.title ?? ''}).`,
      );
      if (list.length === 0) {
        log.error('Failed to write local sessions:', error);
        return null;
      }
    }
  }
}
