import { describe, expect, it } from 'vitest';
import type { ChatMessageRecord } from '../progress/types';
import { fallbackTitle, initialTitle, isAutomaticTitle, newSessionId } from './titles';

const user = (content: string, name?: string): ChatMessageRecord => ({
  id: 'u',
  role: 'user',
  content,
  attachments: name === undefined ? undefined : [{ id: 'a', name, path: '/p' }],
});

describe('session titles', () => {
  it.each([
    ['text gives the placeholder until a title is generated', [user('hello')], 'New Task'],
    ['an attachment-only message takes 24 characters of its name', [user(' ', '  quarterly-report-final-v2.pdf ')], 'quarterly-report-final-v'],
    ['cutting counts characters, not code units', [user('', '😀'.repeat(30))], '😀'.repeat(24)],
    ['a name cut at a space is trimmed again', [user('', 'aaaaaaaaaaaaaaaaaaaaaaa bbbb')], 'aaaaaaaaaaaaaaaaaaaaaaa'],
    ['no attachment and no text', [user('  ')], 'New Task'],
    ['the first user message decides', [{ id: 'x', role: 'assistant', content: '' } as ChatMessageRecord, user('', 'b.txt')], 'b.txt'],
  ])('initial title: %s', (_name, messages, expected) => {
    expect(initialTitle(messages)).toBe(expected);
  });

  it.each([
    ['white space runs collapse', user('  find\n\n all   the   things '), 'find all the things'],
    ['empty text falls back to the attachment', user('', 'data.csv'), 'data.csv'],
    ['nothing at all', user(''), 'New Task'],
  ])('fallback title: %s', (_name, message, expected) => {
    expect(fallbackTitle(message)).toBe(expected);
  });

  it.each([
    ['a placeholder', 'New Chat', true],
    ['the fallback title', 'find all the things', true],
    ['a title the user typed', 'My research', false],
    ['blank', '  ', false],
  ])('automatic title: %s', (_name, title, expected) => {
    expect(isAutomaticTitle(title, user('find all  the things'))).toBe(expected);
  });

  it('makes session ids from the time and seven base-36 characters', () => {
    expect(newSessionId(1700000000000, () => 0.5)).toBe('session-1700000000000-iiiiiii');
    expect(newSessionId(1, Math.random)).toMatch(/^session-1-[0-9a-z]{7}$/);
  });
});
