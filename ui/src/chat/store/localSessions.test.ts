import { describe, expect, it, vi } from 'vitest';
import { LEGACY_SESSIONS_KEY, readLocalSessions, writeLocalSessions, type KeyValueStorage } from './localSessions';

// Storage that refuses values longer than `capacity` characters, as a full webview store does.
function limitedStorage(capacity: number, error: object = { name: 'QuotaExceededError' }) {
  const data = new Map<string, string>();
  const storage: KeyValueStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => {
      if (v.length > capacity) throw Object.assign(new Error('full'), error);
      data.set(k, v);
    },
    removeItem: (k) => void data.delete(k),
  };
  return { storage, data };
}

const session = (id: string, updatedAt: unknown, starred = false) => ({
  id,
  title: `t-${id}`,
  updatedAt: updatedAt as number,
  starred,
  pad: 'x'.repeat(40),
});

const log = () => ({ warn: vi.fn(), error: vi.fn() });

describe('local session list under quota pressure', () => {
  const list = [session('old', 1), session('star', 0, true), session('nan', NaN), session('new', 9)];
  const size = (n: number) => JSON.stringify(list.slice(0, n)).length;

  it.each([
    ['evicts the oldest non-starred first, a non-finite time counting as 0', size(3), ['old', 'star', 'new']],
    ['then the next oldest non-starred', size(2), ['star', 'new']],
    ['starred sessions go only when nothing else is left', size(1) - 10, []],
  ])('%s', (_name, capacity, kept) => {
    const { storage, data } = limitedStorage(capacity);
    const l = log();
    const written = writeLocalSessions(storage, list, l);
    if (kept.length === 0) {
      expect(written).toBeNull();
      expect(l.error).toHaveBeenCalledWith('Failed to write local sessions:', expect.anything());
    } else {
      expect(written?.map((s) => s.id)).toEqual(kept);
      expect(JSON.parse(data.get(LEGACY_SESSIONS_KEY)!).map((s: { id: string }) => s.id)).toEqual(kept);
    }
    expect(l.warn).toHaveBeenCalledWith('[chat-storage] localStorage quota exceeded; evicted session nan (t-nan).');
  });

  it.each([[{ code: 22 }], [{ code: 1014 }], [{ name: 'NS_ERROR_DOM_QUOTA_REACHED' }]])(
    'recognises %o as a quota error',
    (error) => {
      const { storage } = limitedStorage(size(3), error);
      expect(writeLocalSessions(storage, list, log())?.length).toBe(3);
    },
  );

  it('gives up on any other failure without evicting', () => {
    const { storage } = limitedStorage(0, { name: 'SecurityError' });
    const l = log();
    expect(writeLocalSessions(storage, list, l)).toBeNull();
    expect(l.warn).not.toHaveBeenCalled();
  });

  it('reads a missing, non-array or corrupt value as an empty list', () => {
    const { storage } = limitedStorage(1000);
    const l = log();
    expect(readLocalSessions(storage, l)).toEqual([]);
    storage.setItem(LEGACY_SESSIONS_KEY, '{"a":1}');
    expect(readLocalSessions(storage, l)).toEqual([]);
    storage.setItem(LEGACY_SESSIONS_KEY, '[{');
    expect(readLocalSessions(storage, l)).toEqual([]);
    expect(l.error).toHaveBeenCalledWith('Failed to parse legacy local sessions:', expect.anything());
  });
});
