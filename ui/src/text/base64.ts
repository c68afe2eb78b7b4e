// Standard base64 text of bytes, for payloads the page sends the core.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
// Every 12-bit value as its two base64 letters, low byte first (how a Uint16Array lays them out here).
let pairs: Uint16Array | null = null;
function pairTable(): Uint16Array {
  if (pairs) return pairs;
  pairs = new Uint16Array(4096);
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  for (let i = 0; i < 4096; i += 1) {
    const first = ALPHABET.charCodeAt(i >> 6);
    const second = ALPHABET.charCodeAt(i & 63);
    pairs[i] = littleEndian ? first | (second << 8) : (first << 8) | second;
  }
  return pairs;
}

const nativeToBase64 = (bytes: Uint8Array) => (bytes as Uint8Array & { toBase64?: () => string }).toBase64?.();

/** Standard base64 of the bytes: the platform's encoder where it has one, else one pass over two-letter pairs. */
export function bytesToBase64(bytes: Uint8Array): string {
  const native = nativeToBase64(bytes);
  if (native !== undefined) return native;
  const table = pairTable();
  const whole = bytes.length - (bytes.length % 3);
  const out = new Uint16Array(((bytes.length + 2) / 3 | 0) * 2);
  let j = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[j] = table[n >> 12]!;
    out[j + 1] = table[n & 4095]!;
    j += 2;
  }
  // The letters are ASCII, which the UTF-8 decoder reads fastest.
  let text = new TextDecoder().decode(new Uint8Array(out.buffer, 0, j * 2));
  const rest = bytes.length - whole;
  if (rest === 1) {
    const n = bytes[whole]! << 16;
    text += `${ALPHABET[n >> 18]}${ALPHABET[(n >> 12) & 63]}==`;
  } else if (rest === 2) {
    const n = (bytes[whole]! << 16) | (bytes[whole + 1]! << 8);
    text += `${ALPHABET[n >> 18]}${ALPHABET[(n >> 12) & 63]}${ALPHABET[(n >> 6) & 63]}=`;
  }
  return text;
}
