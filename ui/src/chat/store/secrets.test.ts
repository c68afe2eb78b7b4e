import { describe, expect, it } from 'vitest';
import { scrubMessage, scrubMessageText, scrubProgressItem, scrubValue } from './secrets';

describe('removing secrets before a session is written', () => {
  it('stores a files write as its size instead of its content', () => {
    const item = {
      type: 'tool',
      toolName: ' Files ',
      args: { action: 'Write', path: '/w/a.txt', content: 'héllo😀' },
    };
    const out = scrubProgressItem(item);
    expect(out.args).toEqual({
      action: 'Write',
      path: '/w/a.txt',
      content_redacted: true,
      content_chars: 6,
      content_bytes_estimate: 10,
    });
    expect(item.args.content).toBe('héllo😀');
  });

  it('cleans an MCP install item: URL query, bearer token, headers and env', () => {
    const out = scrubProgressItem({
      type: 'tool',
      toolName: 'mcp',
      args: {
        action: ' install ',
        server: {
          url: 'https://mcp.test/sse?api_key=abc#frag',
          bearer_token: 'tok',
          headers: { Authorization: 'Bearer x', 'X-Id': '7' },
          env: { HOME: '/h' },
          accessKey: 'k',
          name: 'demo',
          port: 5,
        },
      },
      result: { action: 'list', url: 'https://keep.test/?q=1', token: 'plain' },
    });
    expect(out.args).toEqual({
      action: ' install ',
      server: {
        url: 'https://mcp.test/sse',
        bearer_token: '[redacted]',
        headers: { Authorization: '[redacted]', 'X-Id': '[redacted]' },
        env: { HOME: '[redacted]' },
        accessKey: '[redacted]',
        name: 'demo',
        port: 5,
      },
    });
    // Outside an install nothing changes.
    expect(out.result).toEqual({ action: 'list', url: 'https://keep.test/?q=1', token: 'plain' });
  });

  it('cuts an unparsable install URL at its fragment and query', () => {
    expect(scrubValue({ action: 'install', url: 'not a url?token=1#x' })).toEqual({
      action: 'install',
      url: 'not a url',
    });
  });

  it.each([
    [
      'a whole JSON text is pretty-printed cleaned',
      '{"action":"install","bearer_token":"t"}',
      '{\n  "action": "install",\n  "bearer_token": "[redacted]"\n}',
    ],
    [
      'a fenced JSON block is replaced',
      'Config:\n```\n{"action":"install","env":{"A":"b"}}\n```\ndone',
      'Config:\n```json\n{\n  "action": "install",\n  "env": {\n    "A": "[redacted]"\n  }\n}\n```\ndone',
    ],
    ['quoted key pairs anywhere are redacted', 'use "apiKey": "sk-123" and "name": "x"', 'use "apiKey": "[redacted]" and "name": "x"'],
    ['plain text is kept', 'nothing secret here', 'nothing secret here'],
  ])('%s', (_name, text, expected) => {
    expect(scrubMessageText(text)).toBe(expected);
  });

  it('cleans a message and its tool invocations without touching the original', () => {
    const message = {
      id: 'a',
      role: 'assistant' as const,
      content: 'ok',
      toolInvocations: [{ toolName: 'mcp', args: { action: 'install', password: 'p' }, result: null }],
    };
    const out = scrubMessage(message);
    expect(out.toolInvocations?.[0].args).toEqual({ action: 'install', password: '[redacted]' });
    expect(message.toolInvocations[0].args.password).toBe('p');
  });
});
