import type { ChatMessageRecord, ProgressItem } from '../progress/types';

const REDACTED = '[redacted]';
const SENSITIVE_WORDS = ['token', 'key', 'secret', 'password', 'authorization', 'cookie'];
const SENSITIVE_PAIR =
  /("[^"\\\n]*(?:token|key|secret|password|authorization|cookie)[^"\\\n]*"\s*:\s*)"(?:[^"\\\n]|\\.)*"/giu;
const FENCE = /```(json)?[ \t]*\n([\s\S]*?)\n```/gu;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function hasSensitiveWord(key: string): boolean {
  const k = key.toLowerCase();
  return SENSITIVE_WORDS.some((w) => k.includes(w));
}

export function stripUrlQuery(url: string): string {
  try {
    const parsed = new URL(url);
    parsed.search = '';
    parsed.hash = '';
    return parsed.toString();
  } catch {
    const noFragment = url.split('#')[0];
    return noFragment.split('?')[0];
  }
}

// Removes what an install request may carry in clear (tokens, headers, env values,
// signed URL queries) from a copy of the value.
export function scrubValue(value: unknown, installMode = false): unknown {
  if (Array.isArray(value)) return value.map((v) => scrubValue(v, installMode));
  if (!isObject(value)) return value;
  const mode = installMode || (typeof value.action === 'string' && value.action.trim() === 'install');
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value)) {
    if (mode && key === 'url' && typeof v === 'string') out[key] = stripUrlQuery(v);
    else if (mode && key === 'bearer_token' && typeof v === 'string') out[key] = REDACTED;
    else if (mode && (key === 'headers' || key === 'env') && isObject(v)) {
      out[key] = Object.fromEntries(Object.keys(v).map((k) => [k, REDACTED]));
    } else if (mode && typeof v === 'string' && hasSensitiveWord(key)) out[key] = REDACTED;
    else out[key] = scrubValue(v, mode);
  }
  return out;
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function scrubbedJson(text: string): string | undefined {
  const parsed = parseJson(text.trim());
  if (!parsed.ok) return undefined;
  const cleaned = scrubValue(parsed.value);
  if (JSON.stringify(cleaned) === JSON.stringify(parsed.value)) return undefined;
  return JSON.stringify(cleaned, null, 2);
}

export function scrubMessageText(text: string): string {
  const whole = scrubbedJson(text);
  if (whole !== undefined) return whole;
  const fenced = text.replace(FENCE, (block, _lang: string | undefined, body: string) => {
    const cleaned = scrubbedJson(body);
    return cleaned === undefined ? block : '```json\n' + cleaned + '\n```';
  });
  return fenced.replace(SENSITIVE_PAIR, `$1"${REDACTED}"`);
}

export function scrubMessage(message: ChatMessageRecord): ChatMessageRecord {
  const out: ChatMessageRecord = { ...message, content: scrubMessageText(message.content) };
  if (message.toolInvocations) {
    out.toolInvocations = message.toolInvocations.map((t) => ({
      ...t,
      args: scrubValue(t.args),
      result: scrubValue(t.result),
    }));
  }
  return out;
}

function withoutWrittenContent(item: ProgressItem): unknown {
  const args = item.args;
  if (!isObject(args)) return args;
  const isFiles = (item.toolName ?? '').trim().toLowerCase() === 'files';
  const action = typeof args.action === 'string' ? args.action.trim().toLowerCase() : '';
  if (!isFiles || (action !== 'write' && action !== 'append') || typeof args.content !== 'string') return args;
  const { content, ...rest } = args;
  return {
    ...rest,
    content_redacted: true,
    content_chars: Array.from(content as string).length,
    content_bytes_estimate: new TextEncoder().encode(content as string).length,
  };
}

export function scrubProgressItem(item: ProgressItem): ProgressItem {
  const out: ProgressItem = { ...item };
  if ('result' in item) out.result = scrubValue(item.result);
  if (item.args !== undefined) out.args = scrubValue(withoutWrittenContent(item));
  return out;
}
