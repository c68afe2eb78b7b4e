import { describe, expect, it } from 'vitest';
import { newChatId } from './chatIds';

describe('chat ids', () => {
  const digits = [0, 0.5, 0.99, 0.1, 0.2, 0.3, 0.4, 0.6];
  it.each([
    ['a random UUID when the webview offers one', { randomUUID: () => 'u-u-i-d' }, 'req-u-u-i-d'],
    ['the time and 8 base-36 characters without randomUUID', {}, 'req-1700000000123-0iz37ael'],
    ['the time and 8 base-36 characters without crypto', null, 'req-1700000000123-0iz37ael'],
  ])('uses %s', (_name, source, expected) => {
    let i = 0;
    expect(newChatId('req-', source, () => 1700000000123, () => digits[i++])).toBe(expected);
  });
});
