/** White space collapsed and trimmed; longer than `limit` characters: the first `limit` and "...". */
export function cut(value: unknown, limit: number): string {
  const text = String(value ?? '').replace(/\s+/g, ' ').trim();
  const chars = [...text];
  return chars.length > limit ? `${chars.slice(0, limit).join('')}...` : text;
}
