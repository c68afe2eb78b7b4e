import { randomBase36 } from '../store/titles';

interface UuidSource {
  randomUUID?: () => string;
}

// A message or request id: the prefix and a random UUID, or, where the webview offers
// none (outside a secure context), the time in milliseconds, "-" and 8 base-36 characters.
export function newChatId(
  prefix: string,
  source: UuidSource | null = globalThis.crypto ?? null,
  now: () => number = Date.now,
  random: () => number = Math.random,
): string {
  if (typeof source?.randomUUID === 'function') return `${prefix}${source.randomUUID()}`;
  return `${prefix}${now()}-${randomBase36(8, random)}`;
}
