import type { ChatMessageRecord } from '../progress/types';

export const DEFAULT_TITLE = 'New Task';
const PLACEHOLDERS = new Set([DEFAULT_TITLE, 'New Chat', 'New session']);
const ATTACHMENT_TITLE_CHARS = 24;

export function isPlaceholderTitle(title: string | null | undefined): boolean {
  return PLACEHOLDERS.has((title ?? '').trim());
}

function attachmentTitle(message: ChatMessageRecord | undefined): string {
  const name = (message?.attachments?.[0]?.name ?? '').trim();
  // Cut by characters, not UTF-16 units, so a name never ends in half a character.
  return Array.from(name).slice(0, ATTACHMENT_TITLE_CHARS).join('').trim();
}

export function firstUserMessage(messages: ChatMessageRecord[]): ChatMessageRecord | undefined {
  return messages.find((m) => m.role === 'user');
}

// The title a session gets before a model-made one arrives.
export function initialTitleOf(message: ChatMessageRecord | undefined): string {
  if (!message || message.content.trim() !== '') return DEFAULT_TITLE;
  return attachmentTitle(message) || DEFAULT_TITLE;
}

export function initialTitle(messages: ChatMessageRecord[]): string {
  return initialTitleOf(firstUserMessage(messages));
}

export function fallbackTitle(message: ChatMessageRecord | undefined): string {
  const text = (message?.content ?? '').replace(/\s+/gu, ' ').trim();
  return text || attachmentTitle(message) || DEFAULT_TITLE;
}

// Whether a title is still one the system chose for this first message (so a
// generated title may replace it) rather than one the user typed.
export function isAutomaticTitle(title: string, message: ChatMessageRecord | undefined): boolean {
  const t = title.trim();
  if (t !== '' && isPlaceholderTitle(t)) return true;
  return t === initialTitleOf(message) || t === fallbackTitle(message);
}

export function randomBase36(length: number, random: () => number = Math.random): string {
  let out = '';
  for (let i = 0; i < length; i += 1) out += Math.floor(random() * 36).toString(36);
  return out;
}

export function newSessionId(nowMs: number, random: () => number = Math.random): string {
  return `session-${nowMs}-${randomBase36(7, random)}`;
}
