import { describe, expect, it } from 'vitest';
import { keepEqualItems, sameJson } from './publishedState';

describe('records compared as their JSON', () => {
  it.each<[string, unknown, unknown]>([
    ['equal nested records, in another order', { a: 1, b: [1, { c: 'x' }] }, { b: [1, { c: 'x' }], a: 1 }],
    ['a field set to undefined and one left out', { a: 1, b: undefined }, { a: 1 }],
    ['two nulls', null, null],
    ['equal long texts', { content: 'x'.repeat(10_000) }, { content: 'x'.repeat(10_000) }],
  ])('%s are the same', (_name, a, b) => {
    expect(sameJson(a, b)).toBe(true);
  });

  it.each<[string, unknown, unknown]>([
    ['a text that grew', { content: 'abc' }, { content: 'abcd' }],
    ['another number', { a: 1 }, { a: 2 }],
    ['an array and a record', [], {}],
    ['a field more', { a: 1 }, { a: 1, b: null }],
    ['an item more', [1], [1, 2]],
    ['null and a record', null, {}],
  ])('%s is not the same', (_name, a, b) => {
    expect(sameJson(a, b)).toBe(false);
    expect(JSON.stringify(a)).not.toBe(JSON.stringify(b));
  });

  it('keeps the equal items of a list and takes the changed ones', () => {
    const kept = { id: 'm1', content: 'done' };
    const previous = [kept, { id: 'm2', content: 'grow' }];
    const next = [{ id: 'm1', content: 'done' }, { id: 'm2', content: 'growing' }];
    const merged = keepEqualItems(previous, next);
    expect(merged[0]).toBe(kept);
    expect(merged[1]).toBe(next[1]);
    expect(keepEqualItems(previous, [{ ...kept }, { ...previous[1] }])).toBe(previous);
  });
});
