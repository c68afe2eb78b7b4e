import { describe, expect, it } from 'vitest';
import { classifyFailure, emptyResponseRootCause, friendlyErrorText, modelProviderErrorText } from './friendlyError';
import { extractGatewayErrorCode, gatewayErrorMessage, hasGatewayErrorMarker } from './gatewayErrors';

const NO_KEY_EN =
  'No API key was sent. Sign in to Quillop or add a valid Quillop API key in the MCP configuration.';
const GENERIC_GATEWAY_EN =
  'The MCP gateway returned an error. Try again later; if it keeps failing, ask an admin for help.';

function nested(levels: number, leaf: unknown): unknown {
  let value = leaf;
  for (let i = 0; i < levels; i += 1) value = { inner: value };
  return value;
}

describe('gateway errors', () => {
  it('reads the code from JSON written into a nested error text', () => {
    const result = {
      ok: false,
      error: 'MCP_TRUSTED_GATEWAY_ERROR: {"error_code":"67200008","message":"missing apikey"}',
    };
    expect(gatewayErrorMessage(result, 'en')).toBe(NO_KEY_EN);
    expect(gatewayErrorMessage(result, 'zh')).not.toMatch(/^错误码/);
    expect(gatewayErrorMessage(result, 'ja')).not.toMatch(/^エラー/);
  });

  it.each([
    ['escaped JSON in a string', 'CONNECT_TRUSTED_GATEWAY_ERROR {\\"error_code\\": \\"67200003\\"}', 67200003],
    ['key=value form', "MCP_TRUSTED_GATEWAY_ERROR error_code='67200017'", 67200017],
    ['bare number', 'MCP_TRUSTED_GATEWAY_ERROR code 67200101 seen', 67200101],
    ['object errorCode text', { errorCode: ' 67200100 ', msg: 'MCP_TRUSTED_GATEWAY_ERROR' }, 67200100],
    ['object error_code number', { error_code: 67200207, e: 'MCP_TRUSTED_GATEWAY_ERROR' }, 67200207],
    ['no code', 'MCP_TRUSTED_GATEWAY_ERROR only', null],
    ['list holds nothing', ['67200001'], null],
  ])('extracts the code: %s', (_name, value, code) => {
    expect(extractGatewayErrorCode(value)).toBe(code);
  });

  it.each([
    ['code in range but unknown gives the generic text', 67299999, GENERIC_GATEWAY_EN],
    ['code past the range gives none', 67300000, null],
  ])('%s', (_name, code, text) => {
    expect(gatewayErrorMessage({ error: `MCP_TRUSTED_GATEWAY_ERROR error_code: ${code}` }, 'en')).toBe(text);
  });

  it('needs the marker: the same payload without it gives no gateway text', () => {
    const payload = { error: '{"error_code":"67200008"}' };
    expect(gatewayErrorMessage(payload, 'en')).toBeNull();
    expect(friendlyErrorText(payload.error, 'en')).not.toBe(NO_KEY_EN);
  });

  it('searches four levels below the starting value and no deeper', () => {
    const text = 'MCP_TRUSTED_GATEWAY_ERROR error_code=67200001';
    expect(hasGatewayErrorMarker(nested(4, text))).toBe(true);
    expect(hasGatewayErrorMarker(nested(5, text))).toBe(false);
    expect(gatewayErrorMessage(nested(4, text), 'en')).toMatch(/too many requests/);
    expect(gatewayErrorMessage(nested(5, text), 'en')).toBeNull();
  });
});

describe('classifyFailure', () => {
  it.each([
    ['', 'unknown'],
    ['Model returned an empty response without any tool calls', 'empty_model_response'],
    ['read failed: Connection reset by peer', 'network'],
    ['upstream answered 503 Service Unavailable', 'rate_limit'],
    ['request timed out after status 503', 'network'],
    ['HTTP 408', 'rate_limit'],
    ['insufficient_quota for this month', 'rate_limit'],
    ['401 Unauthorized', 'auth'],
    ['status 404 from provider: invalid key', 'auth'],
    ['the previous semantic memory rebuild did not complete', 'memory_rebuild'],
    ['provider says: model not found', 'model_config'],
    ['File not found: /tmp/a.txt', 'unknown'],
    ['port 1234 is used', 'unknown'],
    // Digits of an address or a count are no status.
    ['POST http://127.0.0.1:34017/v1/chat/completions: transfer closed with outstanding read data remaining', 'unknown'],
    ['POST http://127.0.0.1:42951/v1/chat/completions: transfer closed with outstanding read data remaining', 'unknown'],
    ['GET http://llm.example/v403/models from 10.0.4.29:5001: transfer closed with 503 bytes remaining to read', 'unknown'],
    ["Failed to reach llm.example port 500 after 429 ms: Couldn't connect to server", 'unknown'],
    ['status 403 from http://127.0.0.1:8000/v1', 'auth'],
    ['POST http://127.0.0.1:8000/v1/chat/completions answered 502 Bad Gateway', 'rate_limit'],
    // A word of a category inside a setting's name is no word of it; inflected it still is.
    ['got no answer in time: raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS', 'unknown'],
    ['you are being rate limited', 'rate_limit'],
    ['Connection timeouts keep happening', 'network'],
    ['POST http://llm.invalid/v1/chat/completions: Could not resolve host: llm.invalid', 'network'],
    // Counts of tokens and seconds in any language are no status either.
    ["This model's maximum context length is 512 tokens. (BadRequestError, 400)", 'unknown'],
    ['在 500 秒内没有得到回答', 'unknown'],
    ['500 秒以内に応答がありませんでした', 'unknown'],
  ])('%j is %s', (text, category) => {
    expect(classifyFailure(text)).toBe(category);
  });

  it('reads the message of an error', () => {
    expect(classifyFailure(new Error('DNS error: no such host'))).toBe('network');
  });
});

describe('friendlyErrorText', () => {
  it.each([
    ['root cause of a provider error', 'chat failed: MODEL_PROVIDER_ERROR:  The key was revoked. ', undefined, 'The key was revoked.'],
    ['root cause of an empty answer', 'EMPTY_MODEL_RESPONSE_ROOT_CAUSE: the model stopped', undefined, 'the model stopped'],
    ['marker with nothing after it falls to the categories', 'timeout MODEL_PROVIDER_ERROR:  ', undefined,
      'Network issue. Check your connection and try again.'],
    ['category text', 'connection refused', undefined, 'Network issue. Check your connection and try again.'],
    ['plain readable text unchanged', '  File not found: /tmp/report.md ', undefined, 'File not found: /tmp/report.md'],
    ['technical text gives the fallback', 'failed at https://api.example.com/v1', 'Try again.', 'Try again.'],
    ['technical text without fallback', 'curl: (6) could not resolve', undefined,
      'Something went wrong. Try again later; details were written to the logs.'],
    ['a cut stream whose address holds a status', 'chat failed: Stream error: error decoding response body; source[1]: ' +
      'POST http://127.0.0.1:34017/v1/chat/completions: transfer closed with outstanding read data remaining', undefined,
      'Something went wrong. Try again later; details were written to the logs.'],
    ['empty value', undefined, undefined, 'Something went wrong. Try again later; details were written to the logs.'],
  ])('%s', (_name, value, fallback, expected) => {
    expect(friendlyErrorText(value, 'en', fallback)).toBe(expected);
  });

  // What a user of their own OpenAI-compatible server meets: each text names the server's words or the
  // address, and what to change.
  it.each([
    ['a 400 whose body says why shows that reason',
      'OpenAI-compatible API error 400 Bad Request: The prompt has 8290 tokens, but the model takes at most 8192, prompt and answer (`--max-model-len`).',
      {}, 'The model service refused the request (400 Bad Request): The prompt has 8290 tokens, but the model takes at most 8192, prompt and answer (`--max-model-len`).'],
    ['a key refused by the own endpoint names it, its words and where to change it',
      'OpenAI-compatible API error 401 Unauthorized: Incorrect API key provided (invalid_request_error, invalid_api_key)',
      { ownEndpoint: 'http://127.0.0.1:8000/v1' },
      'Your LLM endpoint http://127.0.0.1:8000/v1 refused the API key: Incorrect API key provided (invalid_request_error, invalid_api_key). Change the key in Settings → LLM Endpoint, or set LLM_API_KEY before starting Ostrel.'],
    // The core's words for a saved endpoint without its key: the page's own, as its send gate says it.
    ['an endpoint whose key is missing asks for the key',
      'LLM_ENDPOINT_KEY_MISSING: The API key of your LLM endpoint http://127.0.0.1:8000/v1 is missing. Enter it again in Settings → LLM Endpoint, or set LLM_API_KEY before starting Ostrel.',
      {}, 'The API key of your LLM endpoint is missing: without a system keyring it was kept for the last run only. Enter it again in the key field, or set LLM_API_KEY before starting Ostrel.'],
    ['a key refused by the service gateway asks to sign in again',
      'OpenAI-compatible API error 401 Unauthorized: Incorrect API key provided', {},
      'Your sign-in state or API key is invalid. Sign in again or check settings.'],
    ['an own endpoint that is down names the address that refused',
      "POST http://127.0.0.1:8000/v1/chat/completions: Failed to connect to 127.0.0.1 port 8000 after 0 ms: Couldn't connect to server",
      { ownEndpoint: 'http://127.0.0.1:8000/v1' },
      'Nothing answered at 127.0.0.1:8000: the connection was refused. Check that your model server is running there, or change the Base URL in Settings → LLM Endpoint.'],
    ['a service that is down names its address',
      "POST https://llm.example.com/v1/chat/completions: Failed to connect to llm.example.com port 443 after 3 ms: Couldn't connect to server",
      {}, 'Could not connect to the model service at llm.example.com. Check your connection and try again.'],
    ['a Base URL with a wrong path says the Base URL usually ends in /v1',
      'OpenAI-compatible API error 404 Not Found: Not Found',
      { ownEndpoint: 'http://127.0.0.1:8000/v2' },
      'Your LLM endpoint http://127.0.0.1:8000/v2 has no chat service at that address (404 Not Found: Not Found). The Base URL usually ends in /v1, for example http://127.0.0.1:8000/v1: change it in Settings → LLM Endpoint.'],
    ['a 404 for an unknown model keeps the server\'s words',
      'OpenAI-compatible API error 404 Not Found: model "qwen" not found, try pulling it first',
      { ownEndpoint: 'http://127.0.0.1:11434/v1' },
      'The model service refused the request (404 Not Found): model "qwen" not found, try pulling it first.'],
    ['a server that closed without an answer is named, not a generic failure',
      'POST http://127.0.0.1:8000/v1/chat/completions: Empty reply from server MODEL_PROVIDER_ERROR: The model server at 127.0.0.1:8000 closed the connection without sending an answer. Its own log says why (it may have failed on this request or restarted); check it, then try again.',
      { ownEndpoint: 'http://127.0.0.1:8000/v1' },
      'The model server at 127.0.0.1:8000 closed the connection without sending an answer. Its own log says why (it may have failed on this request or restarted); check it, then try again.'],
    ['a stream kept alive past the first-chunk wait names the wait and its setting, not the network',
      'Stream timeout - no data received for 90 seconds MODEL_PROVIDER_ERROR: The model service kept the connection alive while it read the prompt, then sent nothing for 90 seconds and no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.',
      { ownEndpoint: 'http://127.0.0.1:8000/v1' },
      'The model service kept the connection alive while it read the prompt, then sent nothing for 90 seconds and no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.'],
    ['a window too small for the instructions is told as it is',
      "MODEL_PROVIDER_ERROR: The model's context window is 512 tokens, but the agent's instructions and tool definitions alone need about 16020 estimated tokens, so no message fits beside them.",
      {}, "The model's context window is 512 tokens, but the agent's instructions and tool definitions alone need about 16020 estimated tokens, so no message fits beside them."],
  ])('%s', (_name, value, context, expected) => {
    expect(friendlyErrorText(value, 'en', undefined, context)).toBe(expected);
  });

  it('speaks the interface language', () => {
    expect(friendlyErrorText('429 Too Many Requests', 'zh')).toBe('服务繁忙，请稍候再试');
    expect(friendlyErrorText('', 'ja')).toBe('問題が発生しました。後ほど再試行してください。詳細はログに記録されています。');
  });

  it('extracts root causes only when text follows the marker', () => {
    expect(modelProviderErrorText('MODEL_PROVIDER_ERROR:')).toBeNull();
    expect(emptyResponseRootCause(new Error('x EMPTY_MODEL_RESPONSE_ROOT_CAUSE: y'))).toBe('y');
  });
});

describe('error texts in every language', () => {
  it.each(['en', 'zh', 'ja'] as const)('%s', (lang) => {
    const samples = ['timeout', '429', '401', 'model returned an empty response without any tool calls', 'embedding model changed',
      'model not found', 'https://x'];
    const texts = samples.map((sample) => friendlyErrorText(sample, lang));
    expect(new Set(texts).size).toBe(samples.length);
    for (let code = 67200000; code <= 67200210; code += 1) {
      expect(gatewayErrorMessage(`MCP_TRUSTED_GATEWAY_ERROR ${code}`, lang)).toBeTruthy();
    }
  });
});
