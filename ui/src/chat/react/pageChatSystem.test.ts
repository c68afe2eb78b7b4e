import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTestBridge } from '../runtime/testBridge';
import { createPageChatSystem } from './pageChatSystem';

describe('the page chat system', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    // A webview outside a secure context has crypto without randomUUID.
    vi.stubGlobal('crypto', {});
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('sends a message where the webview offers no random UUID', async () => {
    const test = createTestBridge({ get_app_paths: () => ({}), get_running_requests: () => [] });
    const system = createPageChatSystem({ bridge: test.bridge, inShell: false, auth: { isSignedIn: false, withAuthRetry: (call) => call(), recoverFromAuthError: async () => 'unavailable' }, uiLanguage: () => 'en' });
    await system.start();
    const requestId = await system.runtime.enqueueChatMessage({ content: 'hi' });
    expect(requestId).toMatch(/^req-\d+-[0-9a-z]{8}$/u);
    expect(system.getState().messages.map((m) => m.id)).toEqual([
      expect.stringMatching(/^user-\d+-[0-9a-z]{8}$/u),
      expect.stringMatching(/^assistant-\d+-[0-9a-z]{8}$/u),
    ]);
    system.dispose();
  });
});
