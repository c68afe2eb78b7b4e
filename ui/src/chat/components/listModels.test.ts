import { describe, expect, it } from 'vitest';
import { computeMessageListWindow } from './messageWindow';
import { activeElapsedMs, formatElapsed, formatTurnDuration } from './turnLabels';
import { compactCount, formatSessionUsageSummary } from './usageSummary';

describe('computeMessageListWindow', () => {
  // 100 unmeasured messages: each 180 high with 20 between, so item i spans [200i, 200i+180].
  const window = (scrollTop: number, heights: Record<number, number> = {}, count = 100, viewportHeight = 600) =>
    computeMessageListWindow({ count, heightAt: (i) => heights[i], scrollTop, viewportHeight });

  it.each([
    ['top of a long list', 0, {}, { startIndex: 0, endIndex: 8, offsetTop: 0, offsetBottom: 19980 - 1580, totalHeight: 19980 }],
    ['scrolled into the middle', 5000, {}, { startIndex: 20, endIndex: 33, offsetTop: 4000, offsetBottom: 19980 - 6580, totalHeight: 19980 }],
    ['a measured height moves the slice', 0, { 0: 2000 }, { startIndex: 0, endIndex: 1, offsetTop: 0, offsetBottom: 21800 - 2000, totalHeight: 21800 }],
    ['a height that is no positive number counts as the estimate', 0, { 0: -5 }, { startIndex: 0, endIndex: 8, offsetTop: 0, offsetBottom: 19980 - 1580, totalHeight: 19980 }],
    ['scrolled past the end keeps the last item', 50000, {}, { startIndex: 99, endIndex: 100, offsetTop: 19800, offsetBottom: 0, totalHeight: 19980 }],
  ])('%s', (_name, scrollTop, heights, expected) => {
    expect(window(scrollTop, heights)).toEqual(expected);
  });

  it('shows nothing for an empty list', () => {
    expect(window(0, {}, 0)).toEqual({ startIndex: 0, endIndex: 0, offsetTop: 0, offsetBottom: 0, totalHeight: 0 });
  });
});

describe('turn labels', () => {
  it.each([
    [42_000, '42s'],
    [185_000, '3m 05s'],
    [3_720_000, '1h 02m'],
  ])('formatElapsed(%i) is %s', (ms, text) => expect(formatElapsed(ms)).toBe(text));

  it('adds the waiting time to the tooltip only when there was some', () => {
    expect(formatTurnDuration({ activeDurationMs: 42_000, waitingDurationMs: 0, totalDurationMs: 42_000 }, 'en')).toEqual({
      label: 'Turn 42s',
      tooltip: 'Turn processing 42s',
    });
    expect(formatTurnDuration({ activeDurationMs: 42_000, waitingDurationMs: 65_000, totalDurationMs: 107_000 }, 'en')?.tooltip).toBe(
      'Turn processing 42s · Waiting for you 1m 05s · Total elapsed 1m 47s',
    );
    expect(formatTurnDuration({ activeDurationMs: -1, waitingDurationMs: 0, totalDurationMs: 0 }, 'en')).toBeNull();
  });

  it('leaves every wait out of the active thinking time', () => {
    expect(activeElapsedMs({ startedAt: 1000, waitingDurationMs: 2000, waitingStartedAt: 9000 }, 10_000)).toBe(6000);
    expect(activeElapsedMs({ startedAt: 9000, waitingDurationMs: 5000 }, 10_000)).toBe(0);
    expect(activeElapsedMs({}, 10_000)).toBeNull();
  });
});

describe('formatSessionUsageSummary', () => {
  it.each([
    [999, '999'], [1000, '1k'], [1500, '1.5k'], [2_000_000, '2m'], [2_345_678, '2.3m'],
  ])('compactCount(%i) is %s', (n, text) => expect(compactCount(n)).toBe(text));

  it.each([
    ['no usage', {}, ''],
    ['all counts zero', { usage: { providerTokens: { input: 0, output: 0 } } }, 'Provider usage unavailable'],
    ['no cache', { usage: { providerTokens: { input: 1200, output: 300 } } }, 'Total tokens: 1.5k\n  Input: 1.2k\n  Output: 300'],
    [
      'cache reads and writes with the hit rate',
      { usage: { providerTokens: { input: 500, output: 100, cacheReadInput: 1500, cacheCreationInput: 1000 } } },
      'Total tokens: 3.1k\n  Input: 500\n  Output: 100\n  Cache Read: 1.5k\n  Cache Write: 1k\n  Cache hit rate: 50%',
    ],
  ])('%s', (_name, session, text) => {
    expect(formatSessionUsageSummary(session, 'en')).toBe(text);
  });
});
