// Which failures mean the sign-in is gone, and which an authentication
// failure that a refreshed credential may cure.
import { failureText } from '../errors/failureText';

export function isSessionInvalidError(failure: unknown): boolean {
  const text = failureText(failure).toLowerCase();
  return text.includes('e_auth_session_invalid') || text.includes('please sign in again');
}

const AUTH_PATTERNS = [
  /\b(?:http|response|status|status code|code)\s*[:=]?\s*(?:401|403)\b/u,
  /\b401\b\s*[:=-]?\s*(?:unauthorized|auth|authentication|authorization|invalid token|expired token|token expired)\b/u,
  /\b403\b\s*[:=-]?\s*(?:forbidden|auth|authentication|authorization|unauthorized)\b/u,
];
const AUTH_PHRASES = [
  'unauthorized', 'forbidden', 'invalid token', 'expired token', 'token expired', 'missing quillop/connect api key',
  'mcp authentication required', 'mcp auth required', 'missing authentication', 'authentication failed', 'authorization failed',
];

export function isAuthFailureError(failure: unknown): boolean {
  const text = failureText(failure).toLowerCase();
  if (!text.trim()) return false;
  const bare = text.trim();
  if (bare === '401' || bare === '403') return true;
  return AUTH_PATTERNS.some((pattern) => pattern.test(text)) || AUTH_PHRASES.some((phrase) => text.includes(phrase));
}
