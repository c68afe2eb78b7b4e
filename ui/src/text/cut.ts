const collapsed = (value: unknown) => String(value ?? '').replace(/\s+/g, ' ').trim();

/** White space collapsed and trimmed; longer than `limit` characters: the first `limit` and "...". */
export function cut(value: unknown, limit: number): string {
  const chars = [...collapsed(value)];
  return chars.length > limit ? `${chars.slice(0, limit).join('')}...` : chars.join('');
}

/** White space collapsed and trimmed; longer than `limit` characters: shortened so that with "..." it stays within `limit`. */
export function cutWithin(value: unknown, limit: number): string {
  const chars = [...collapsed(value)];
  if (chars.length <= limit) return chars.join('');
  return `${chars.slice(0, Math.max(0, limit - 3)).join('').trimEnd()}...`;
}
