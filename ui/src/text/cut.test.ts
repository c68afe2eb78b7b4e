import { describe, expect, it } from 'vitest';
import { cut, cutWithin } from './cut';

const long = 'a'.repeat(100);

describe('cut and cutWithin', () => {
  it.each([
    ['short text is kept, white space collapsed', '  one \n\t two  ', 10, 'one two', 'one two'],
    ['exactly the limit is kept', 'abcdefghij', 10, 'abcdefghij', 'abcdefghij'],
    ['a long text', long, 80, `${'a'.repeat(80)}...`, `${'a'.repeat(77)}...`],
    ['no blank before the dots', 'word '.repeat(30), 8, 'word wor...', 'word...'],
    ['characters outside the basic plane count once', '😀'.repeat(12), 10, `${'😀'.repeat(10)}...`, `${'😀'.repeat(7)}...`],
    ['nothing', null, 5, '', ''],
  ])('%s', (_name, value, limit, cutText, withinText) => {
    expect(cut(value, limit)).toBe(cutText);
    expect(cutWithin(value, limit)).toBe(withinText);
  });

  it('cutWithin never exceeds its limit', () => {
    for (const limit of [3, 4, 80, 200]) expect([...cutWithin(long.repeat(3), limit)].length).toBe(limit);
  });
});
