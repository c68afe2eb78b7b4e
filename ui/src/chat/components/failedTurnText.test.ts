import { describe, expect, it } from 'vitest';
import { t } from '../../i18n/catalogue';
import { UI_LANGUAGES } from '../../i18n/types';
import { INTERRUPTED_REASON } from '../progress/progressModel';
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
    ['a plain text meant for the user', 'Error: The quota of this month is used up', 'Error: The quota of this month is used up'],
    ['a root cause meant for the user', 'Error: MODEL_PROVIDER_ERROR: Quota of the model used up', 'Error: Quota of the model used up'],
    [
      'a failure after streamed text, which stays',
      'Half an answer\n\nError: OpenAI-compatible API error 500 Internal Server Error: upstream exploded',
      'Half an answer\n\nError: The model service answered 500 Internal Server Error: upstream exploded. Wait a moment, then try again.',
    ],
  ])('shows %s as its user-facing text', (_name, content, shown) => {
    expect(withShownFailure(assistant(content, 'error'), 'en').content).toBe(shown);
  });

  // The lines stored after "Error: " when an answer stopped short, by this version and by earlier ones.
  const CUT_LINES: Array<[ChatMessageRecord['completionStatus'], string, string]> = [
    ['interrupted', 'The core stopped running this request before the answer was complete.', 'line.core_stopped'],
    ['interrupted', 'The answer stream ended before the answer was complete.', 'line.answer_stream_ended'],
    ['interrupted', INTERRUPTED_REASON.message, 'line.skill_stream_ended'],
    ['error', 'Stream error: error decoding response body; source[1]: transfer closed with outstanding read data remaining '
      + 'MODEL_PROVIDER_ERROR: The model service closed the connection mid-answer, before the answer was complete.',
    'line.closed_mid_answer'],
  ];
  it.each(UI_LANGUAGES)('words the line of an answer that stopped short in the page language (%s)', (lang) => {
    for (const [status, line, key] of CUT_LINES) {
      expect(withShownFailure(assistant(`Half an answer\n\nError: ${line}`, status), lang).content)
        .toBe(`Half an answer\n\n${t('failure.prefix', lang)}${t(key, lang)}`);
      expect(withShownFailure(assistant(`Error: ${line}`, status), lang).content).toBe(t('failure.prefix', lang) + t(key, lang));
    }
    expect(t('line.core_stopped', lang)).not.toBe(lang === 'en' ? '' : t('line.core_stopped', 'en'));
  });

  it.each([
    ['a finished answer that starts with the word', assistant('Error: 401 means unauthorized.', 'done')],
    ['a failed turn that kept its text', assistant('Half an answer', 'error')],
    ['a user message', { id: 'u1', role: 'user', content: 'Error: 401 Unauthorized' } as ChatMessageRecord],
  ])('leaves %s as it is', (_name, message) => {
    expect(withShownFailure(message, 'en')).toBe(message);
  });
});
