import { describe, expect, it } from 'vitest';
import type { ChatMessageRecord } from '../progress/types';
import { withShownFailure } from './failedTurnText';

const assistant = (content: string, completionStatus?: ChatMessageRecord['completionStatus']): ChatMessageRecord => ({
  id: 'a1',
  role: 'assistant',
  content,
  completionStatus,
});

describe('the shown text of a failed turn', () => {
  it.each([
    [
      'a refused key with the provider body',
      'Error: OpenAI-compatible API error 401 Unauthorized: {"error":{"message":"bad key"}}',
      'Error: Your sign-in state or API key is invalid. Sign in again or check settings.',
    ],
    [
      'a server failure with the provider words',
      'Error: OpenAI-compatible API error 500 Internal Server Error: upstream exploded',
      'Error: The model service answered 500 Internal Server Error: upstream exploded. Wait a moment, then try again.',
    ],
    [
      'a rate limit with the provider words and its wait',
      'Error: OpenAI-compatible API error 429 Too Many Requests: Rate limit reached for requests. (Retry-After: 20)',
      'Error: The model service answered 429 Too Many Requests: Rate limit reached for requests. (Retry-After: 20). Wait a moment, then try again.',
    ],
    ['a busy service without words', 'Error: upstream answered 503', 'Error: The service is busy. Wait a moment, then try again.'],
    [
      'a service silent before its first byte',
      'Error: POST http://127.0.0.1:9/v1/chat/completions: no response within 90 seconds',
      'Error: The model service sent no response within 90 seconds. Check that it is running and reachable, then try again; a server that reads long prompts slowly needs a longer wait (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS, at most 600).',
    ],
    [
      'a technical text of no known kind',
      'Error: Failed to parse response: json.exception.parse_error.101',
      'Error: Something went wrong. Try again later; details were written to the logs.',
    ],
    ['a plain text meant for the user', 'Error: Unknown error', 'Error: Unknown error'],
    ['a root cause meant for the user', 'Error: MODEL_PROVIDER_ERROR: Quota of the model used up', 'Error: Quota of the model used up'],
    [
      'a failure after streamed text, which stays',
      'Half an answer\n\nError: OpenAI-compatible API error 500 Internal Server Error: upstream exploded',
      'Half an answer\n\nError: The model service answered 500 Internal Server Error: upstream exploded. Wait a moment, then try again.',
    ],
  ])('shows %s as its user-facing text', (_name, content, shown) => {
    expect(withShownFailure(assistant(content, 'error'), 'en').content).toBe(shown);
  });

  it.each([
    ['a finished answer that starts with the word', assistant('Error: 401 means unauthorized.', 'done')],
    ['a failed turn that kept its text', assistant('Half an answer', 'error')],
    ['a user message', { id: 'u1', role: 'user', content: 'Error: 401 Unauthorized' } as ChatMessageRecord],
  ])('leaves %s as it is', (_name, message) => {
    expect(withShownFailure(message, 'en')).toBe(message);
  });
});
