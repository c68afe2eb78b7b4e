import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTestBridge } from '../chat/runtime/testBridge';
import type { SessionSummary } from '../chat/store/records';
import { deleteReasonText } from './DeleteConversationDialog';
import { folderButtonTitle } from './SessionFolderButton';
import { createListRefresher } from './listRefresher';
import { listSections, nextVisibleCount, sessionAge, sessionBadges, shownTitle } from './listModel';

const session = (n: number, extra: Partial<SessionSummary> = {}): SessionSummary => ({
  id: `s${n}`,
  title: `Chat ${n}`,
  createdAt: 0,
  updatedAt: 1000 - n,
  messageCount: 1,
  starred: false,
  ...extra,
});
const many = (count: number) => Array.from({ length: count }, (_, i) => session(i + 1));

describe('conversation list sections', () => {
  it('pages by ten and reads the counts for the More button', () => {
    const all = many(25);
    const first = listSections(all, '', 'en', 10, null);
    expect([first.others.length, first.shown, first.total, first.hasMore]).toEqual([10, 10, 25, true]);
    const twice = nextVisibleCount(nextVisibleCount(10, 25), 25);
    expect(twice).toBe(25);
    expect(listSections(all, '', 'en', twice, null)).toMatchObject({ hasMore: false, shown: 25 });
    expect(listSections(all, 'CHAT 1', 'en', 10, null).others.map((s) => s.id)).toEqual(
      ['s1', 's10', 's11', 's12', 's13', 's14', 's15', 's16', 's17', 's18'],
    );
  });

  it('keeps the current session visible beyond the page and puts starred sessions first', () => {
    const all = many(30).map((s) => (s.id === 's20' ? { ...s, starred: true } : s));
    const view = listSections(all, '', 'en', 10, 's30');
    expect(view.starred.map((s) => s.id)).toEqual(['s20']);
    expect(view.others.map((s) => s.id)).toContain('s30');
    expect(view.others).toHaveLength(10);
  });

  it.each([
    [30_000, 'en', 'Just now'],
    [5 * 60_000 + 59_000, 'en', '5m'],
    [3 * 3_600_000, 'zh', '3小时'],
    [6 * 86_400_000, 'ja', '6日'],
  ] as const)('ages %d ms in %s as %s', (age, lang, text) => {
    expect(sessionAge(10_000_000_000 - age, 10_000_000_000, lang)).toBe(text);
  });

  it('dates a session older than a week by month and day', () => {
    expect(sessionAge(Date.UTC(2026, 2, 5, 12), Date.UTC(2026, 5, 1), 'en')).toBe('Mar 5');
  });

  it('shows running, queued and pending badges and a placeholder title in the interface language', () => {
    const entry = {
      runningRequestId: 'r',
      queuedRequestIds: ['a', 'b'],
      pendingAskRequestId: null,
      pendingApprovalRequestId: null,
      runningStatus: 'running' as const,
      runningStartedAt: 1,
      runningWaitingDurationMs: 0,
      runningWaitingStartedAt: null,
    };
    expect(sessionBadges(entry, true, 'en')).toEqual(['Running', 'Queued(2)', 'Pending']);
    expect(shownTitle('New Chat', 'zh')).toBe('新任务');
  });

  it.each([
    [undefined, 'en', 'Unable to delete this conversation.'],
    ['Failed to delete session files: locked', 'ja', 'セッションファイルの削除に失敗しました：locked'],
    ['This conversation has running or queued tasks. Stop and clear the queue before deleting.', 'zh', '此对话有正在运行或排队的任务。请先停止并清空队列再删除。'],
  ] as const)('words the delete refusal %s', (reason, lang, text) => {
    expect(deleteReasonText(reason, lang)).toBe(text);
  });

  it.each([
    [null, 'Open current session folder'],
    ['/Users/ann/Ostrel/s1', 'Open current session folder: ~/Ostrel/s1'],
    ['c:\\USERS\\ann\\s1', 'Open current session folder: ~\\s1'],
    ['/home/ann/s1', 'Open current session folder: /home/ann/s1'],
  ])('titles the folder button for %s', (path, title) => {
    expect(folderButtonTitle(path, 'en')).toBe(title);
  });
});

describe('conversation list refresh', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('forces a read at start and 400 ms after the last chat end, and polls the cache every 2 s', async () => {
    const test = createTestBridge();
    const reads: boolean[] = [];
    let list = many(2);
    const onList = vi.fn();
    const refresher = createListRefresher({
      bridge: test.bridge,
      clock: { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
      listSummaries: async (force) => (reads.push(force), list),
      onList,
      log: { error: vi.fn() },
    });
    await refresher.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toEqual([true]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(reads).toEqual([true, false]);
    expect(onList).toHaveBeenCalledTimes(1); // the same list is not handed on again
    test.emit('chat:done', {});
    await vi.advanceTimersByTimeAsync(300);
    list = [session(9), ...list];
    test.emit('chat:error', {});
    await vi.advanceTimersByTimeAsync(399);
    expect(reads.filter(Boolean)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads.filter(Boolean)).toHaveLength(2);
    expect(onList).toHaveBeenLastCalledWith(list);
    refresher.stop();
  });
});
