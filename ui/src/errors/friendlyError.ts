import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { regExpLiteral } from '../text/regExpText';
import { coreLineText } from './coreLines';
import { failureText } from './failureText';
import { gatewayErrorMessage } from './gatewayErrors';

export type FailureCategory =
  | 'network'
  | 'rate_limit'
  | 'auth'
  | 'empty_model_response'
  | 'memory_rebuild'
  | 'model_config'
  | 'unknown';

function textAfterMarker(text: string, marker: string): string | null {
  const at = text.indexOf(marker);
  if (at < 0) return null;
  const rest = text.slice(at + marker.length).trim();
  return rest === '' ? null : rest;
}

export function modelProviderErrorText(value: unknown): string | null {
  return textAfterMarker(failureText(value), 'MODEL_PROVIDER_ERROR:');
}

export function emptyResponseRootCause(value: unknown): string | null {
  return textAfterMarker(failureText(value), 'EMPTY_MODEL_RESPONSE_ROOT_CAUSE:');
}

/**
 * The core's failure of a turn whose saved endpoint has no key (no keyring kept it) while nothing else
 * could serve it: the page asks for the key, as its send gate does.
 */
export function isEndpointKeyMissing(value: unknown): boolean {
  return failureText(value).includes('LLM_ENDPOINT_KEY_MISSING:');
}

const NETWORK_WORDS = [
  'network_error', 'error sending request', 'failed to connect', 'connection refused',
  'connection reset', 'dns error', 'could not resolve host', "couldn't resolve host", 'network is unreachable',
  'operation timed out', 'timed out', 'timeout',
];
const RATE_LIMIT_WORDS = ['insufficient_quota', 'quota exceeded', 'rate limit', 'resource_exhausted', 'too many requests'];
const AUTH_WORDS = ['api key', 'authentication', 'forbidden', 'invalid key', 'unauthorized'];
const AUTH_STATUS = /\b40[13]\b/;
const MEMORY_WORDS = [
  'rebuild semantic memory', 'previous semantic memory rebuild did not complete',
  'embedding dimension', 'embedding model', 'indexed with embedding',
];
const MODEL_CONFIG_WORDS = ['does not support anthropic', 'does not support gemini', 'invalid model', 'model not found', 'unsupported model'];
// Raw texts of the core's HTTP client and JSON library, never worth showing as they are.
const TECHNICAL_WORDS = [
  'api error', 'embedding api', 'error sending request', 'failed to parse', 'https://', 'http://',
  'network_error', 'curl', 'json.exception', 'nlohmann',
];

// How the core writes a provider's refusal: "<label> API error 429 Too Many Requests: <the provider's words>".
const PROVIDER_REFUSAL = /\bAPI error (\d{3}(?: [^:]*)?): ([\s\S]+)$/;
const NO_RESPONSE = /\bno response within (\d+) seconds\b/i;
const PROVIDER_WORDS_LIMIT = 300;

function providerRefusal(text: string): { status: string; words: string } | null {
  const match = PROVIDER_REFUSAL.exec(text);
  if (!match) return null;
  const words = match[2].trim().replace(/[.。]$/, '');
  if (!words) return null;
  return { status: match[1].trim(), words: words.length > PROVIDER_WORDS_LIMIT ? `${words.slice(0, PROVIDER_WORDS_LIMIT)}…` : words };
}

const containsAny = (text: string, words: string[]) => words.some((word) => text.includes(word));

// A word of a category counts only as a word of its own: "timeout" inside a
// setting's name (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS) says nothing of the network.
const wordsPattern = (words: string[]) => new RegExp(`(?:^|[^a-z0-9_])(?:${words.map(regExpLiteral).join('|')})(?![0-9_])`);
const NETWORK = wordsPattern(NETWORK_WORDS);
const RATE_LIMIT = wordsPattern(RATE_LIMIT_WORDS);
const AUTH = wordsPattern(AUTH_WORDS);
const MEMORY = wordsPattern(MEMORY_WORDS);
const MODEL_CONFIG = wordsPattern(MODEL_CONFIG_WORDS);

// Digits in a failure that are no status: an address (the request's URL, a
// host and port) and counts ("port 443", "after 503 ms", "with 429 bytes
// remaining", "within 500 秒", "a window of 512 tokens"). "http://127.0.0.1:34017/v1" is no 401.
const NOT_STATUS =
  /\b[a-z][a-z0-9+.-]*:\/\/\S*|\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?\b|\blocalhost:\d+\b|\bport \d+\b|\b\d+ (?:ms|milliseconds|seconds|bytes|tokens)\b|\d+ ?(?:秒|毫秒|ミリ秒)/g;
const withoutNonStatusDigits = (text: string) => text.replace(NOT_STATUS, ' ');

function isRateLimitStatus(text: string): boolean {
  const match = /\b([1-5][0-9]{2})\b/.exec(text);
  if (!match) return false;
  const status = Number(match[1]);
  return status === 408 || status === 429 || status >= 500;
}

export function classifyFailure(value: unknown): FailureCategory {
  const text = withoutNonStatusDigits(failureText(value).trim().toLowerCase());
  if (text.trim() === '') return 'unknown';
  if (text.includes('model returned an empty response without any tool calls')) return 'empty_model_response';
  if (NETWORK.test(text)) return 'network';
  if (isRateLimitStatus(text) || RATE_LIMIT.test(text)) return 'rate_limit';
  if (AUTH_STATUS.test(text) || AUTH.test(text)) return 'auth';
  if (MEMORY.test(text)) return 'memory_rebuild';
  if (MODEL_CONFIG.test(text)) return 'model_config';
  return 'unknown';
}

/** What the page knows about where the failed request went. */
export interface FailureContext {
  /** The base URL of the user's own model endpoint, when the chat goes there. */
  ownEndpoint?: string;
}

// How the core writes a request that found nobody listening: "POST <url>: Failed to connect to ...".
const CONNECT_FAILURE = /\b(?:GET|POST) (https?:\/\/\S+?): [\s\S]*?(?:failed to connect|couldn't connect|could not connect|connection refused)/i;

function refusedAddress(text: string): string | null {
  const match = CONNECT_FAILURE.exec(text);
  if (!match) return null;
  try {
    return new URL(match[1]).host;
  } catch {
    return null;
  }
}

// A 4xx that only the user can mend says why in the server's words; the key
// refusals, time-outs and rate limits have texts of their own.
function isRefusalWithReason(status: string): boolean {
  const code = Number(status.slice(0, 3));
  return code >= 400 && code <= 499 && ![401, 403, 408, 429].includes(code);
}

// A 404 that names no model is a path the server does not have: the Base
// URL's path is wrong. A 404 for an unknown model says so in its words.
function isWrongPath(refusal: { status: string; words: string }): boolean {
  return refusal.status.startsWith('404') && !/\bmodel/i.test(refusal.words);
}

/** The text the user sees for a failure, in the interface language. */
export function friendlyErrorText(value: unknown, lang: UiLanguage, fallback?: string, context: FailureContext = {}): string {
  const text = failureText(value).trim();
  const gateway = gatewayErrorMessage(value, lang) ?? gatewayErrorMessage(text, lang);
  if (gateway) return gateway;
  if (isEndpointKeyMissing(text)) return t('composer.gate.keyMissing', lang);
  const rootCause = modelProviderErrorText(text) ?? emptyResponseRootCause(text);
  // The core's fixed sentences come in English and are worded here; one that carries a raw
  // technical text outside the core's words for the user is told as such a text is.
  const technical = containsAny(text.toLowerCase(), TECHNICAL_WORDS);
  const known = rootCause ? coreLineText(rootCause, lang) : technical ? null : coreLineText(text, lang);
  if (known) return known;
  if (rootCause) return rootCause;
  const silent = NO_RESPONSE.exec(text);
  if (silent) return t('failure.no_response', lang, { seconds: silent[1] });
  const address = refusedAddress(text);
  if (address) return t(context.ownEndpoint ? 'failure.endpoint_unreachable' : 'failure.unreachable', lang, { address });
  const refusal = providerRefusal(text);
  if (refusal && context.ownEndpoint && isWrongPath(refusal)) {
    return t('failure.endpoint_not_found', lang, { endpoint: context.ownEndpoint, ...refusal });
  }
  if (refusal && isRefusalWithReason(refusal.status)) return t('failure.refused', lang, refusal);
  const category = classifyFailure(text);
  if (category === 'auth' && refusal && context.ownEndpoint) {
    return t('failure.endpoint_refused_key', lang, { endpoint: context.ownEndpoint, words: refusal.words });
  }
  if (category === 'rate_limit') {
    // Nothing retries a busy or failing service on its own: say what it answered.
    return refusal ? t('failure.rate_limit_answered', lang, refusal) : t('failure.rate_limit', lang);
  }
  if (category !== 'unknown') return t(`failure.${category}`, lang);
  if (text !== '' && !technical) return text;
  return fallback ?? t('failure.generic', lang);
}
