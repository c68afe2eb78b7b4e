// The bytes of a base64 text as the byte arrays (at most 8192 bytes each)
// an upload is assembled from, decoded once.
export const UPLOAD_PART_BYTES = 8192;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
// 64 and above marks a byte outside the alphabet.
const VALUES = new Uint8Array(256).fill(64);
for (let i = 0; i < ALPHABET.length; i += 1) VALUES[ALPHABET.charCodeAt(i)] = i;

const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
const INVALID = 'Invalid base64 text';

function decodeBase64(text: string): Uint8Array {
  if (nativeFromBase64) return nativeFromBase64(text);
  // The text as bytes first: reading a typed array is far cheaper than reading the string.
  const chars = new Uint8Array(text.length);
  const { read } = new TextEncoder().encodeInto(text, chars);
  if (read !== text.length) throw new Error(INVALID);
  let end = chars.length;
  while (end > 0 && chars[end - 1] === 61) end -= 1;
  const rest = end % 4;
  if (rest === 1) throw new Error(INVALID);
  const out = new Uint8Array(Math.floor((end * 3) / 4));
  const full = end - rest;
  let j = 0;
  let bad = 0;
  for (let i = 0; i < full; i += 4) {
    const a = VALUES[chars[i]!]!;
    const b = VALUES[chars[i + 1]!]!;
    const c = VALUES[chars[i + 2]!]!;
    const d = VALUES[chars[i + 3]!]!;
    bad |= a | b | c | d;
    out[j] = (a << 2) | (b >> 4);
    out[j + 1] = ((b & 15) << 4) | (c >> 2);
    out[j + 2] = ((c & 3) << 6) | d;
    j += 3;
  }
  if (rest >= 2) {
    const a = VALUES[chars[full]!]!;
    const b = VALUES[chars[full + 1]!]!;
    const c = rest === 3 ? VALUES[chars[full + 2]!]! : 0;
    bad |= a | b | c;
    out[j] = (a << 2) | (b >> 4);
    if (rest === 3) out[j + 1] = ((b & 15) << 4) | (c >> 2);
  }
  if (bad & 64) throw new Error(INVALID);
  return out;
}

export function base64Parts(text: string): Uint8Array<ArrayBuffer>[] {
  const bytes = decodeBase64(text) as Uint8Array<ArrayBuffer>;
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (let offset = 0; offset < bytes.length; offset += UPLOAD_PART_BYTES) parts.push(bytes.subarray(offset, offset + UPLOAD_PART_BYTES));
  return parts;
}
