import { describe, expect, it } from 'vitest';
import { contextRingView, type ContextUsageReading } from './contextRing';

function reading(overrides: Partial<ContextUsageReading>): ContextUsageReading {
  return {
    usagePct: 0, displayUsagePct: 0, budgetTokens: 10000, triggerTokens: 9000,
    estimatedTokensBefore: 0, estimatedTokensAfter: 0, estimatedTotalTokensBefore: 0, estimatedTotalTokensAfter: 0,
    autocompactTriggered: false, autocompactStatus: 'none', totalPromptOverBudget: false, ...overrides,
  };
}

describe('contextRingView', () => {
  it.each<[string, Partial<ContextUsageReading> | null, number, string, string, string, string | null]>([
    ['no snapshot', null, 0, 'muted', 'muted', 'Healthy', null],
    ['low usage', { estimatedTotalTokensBefore: 1000 }, 10, 'success', 'success', 'Healthy', null],
    ['approaching', { estimatedTotalTokensBefore: 7200 }, 72, 'info', 'warning', 'Approaching auto-optimize',
      'Auto-optimize usually triggers around 90% of the budget'],
    ['near limit', { estimatedTotalTokensBefore: 9100 }, 91, 'warning', 'warning', 'Will auto-optimize before next send',
      'Once usage reaches about 90%, the next send will compact context first'],
    ['near limit without trigger', { triggerTokens: 0, estimatedTotalTokensBefore: 9500 }, 95, 'warning', 'warning',
      'Will auto-optimize before next send', 'The next send will compact context first'],
    ['compacted reads the after estimate', { autocompactTriggered: true, autocompactStatus: 'success',
      estimatedTotalTokensBefore: 9500, estimatedTotalTokensAfter: 4000 }, 40, 'success', 'success', 'Auto-optimized',
      'Context was auto-optimized during this request'],
    ['shrunk estimates count as optimised', { estimatedTokensBefore: 9800, estimatedTokensAfter: 9200,
      estimatedTotalTokensBefore: 9900, estimatedTotalTokensAfter: 9300 }, 93, 'warning', 'warning',
      'Auto-optimized, still near limit', 'Context was auto-optimized during this request'],
    ['over budget', { totalPromptOverBudget: true, estimatedTotalTokensBefore: 500 }, 5, 'warning', 'warning',
      'Still over context budget', 'Total prompt still above configured budget'],
    ['no estimates fall back to the usage and clamp', { usagePct: 140 }, 100, 'warning', 'warning',
      'Will auto-optimize before next send', 'Once usage reaches about 90%, the next send will compact context first'],
  ])('%s', (_name, overrides, pct, dot, ring, label, detail) => {
    const view = contextRingView(overrides ? reading(overrides) : null, 'en');
    expect(view).toMatchObject({ percentage: pct, dotTone: dot, ringTone: ring, label, detail });
    expect(view.tooltip).toBe(`Context usage ${pct}% · ${label}${detail ? `\n${detail}` : ''}`);
  });
});
