/** Literal escape sequences ("\n", "\t", "\u0041") turned into characters, at most three rounds. */
export function decodeEscapes(value: string): string {
  let current = value;
  for (let round = 0; round < 3; round += 1) {
    const next = current
      .replace(/\\u([0-9a-fA-F]{4})/g, (_m, hex: string) => String.fromCharCode(parseInt(hex, 16)))
      .replace(/\\r\\n/g, '\r\n')
      .replace(/\\n/g, '\n')
      .replace(/\\r/g, '\r')
      .replace(/\\t/g, '\t');
    if (next === current) break;
    current = next;
  }
  return current;
}
