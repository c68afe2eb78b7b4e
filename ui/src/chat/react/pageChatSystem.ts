// The chat system of the page: the page's bridge and timers, its local storage and the
// sign-in this build has.
import type { Bridge } from '../../bridge/bridge';
import type { AuthSeam } from '../../auth/pageAuth';
import { withSnippetBlock } from '../../composer/attachments';
import { isEndpointKeyMissing } from '../../errors/friendlyError';
import { createChatSystem, type ChatSystem } from '../runtime/chatSystem';
import type { UiLanguage } from '../runtime/types';
import { newChatId } from './chatIds';

export interface PageChatDeps {
  bridge: Bridge;
  inShell: boolean;
  auth: AuthSeam;
  uiLanguage(): UiLanguage;
  /** A turn of this page failed because the core has no key for the saved endpoint: ask the user for it. */
  askForEndpointKey?(): void;
}

const memoryStorage = () => {
  const items = new Map<string, string>();
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
};

export function createPageChatSystem(deps: PageChatDeps): ChatSystem {
  const idle = typeof window !== 'undefined' ? window.requestIdleCallback : undefined;
  return createChatSystem({
    bridge: deps.bridge,
    clock: {
      now: () => Date.now(),
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    storage: typeof localStorage === 'undefined' ? memoryStorage() : localStorage,
    log: console,
    inShell: deps.inShell,
    newId: (prefix) => newChatId(prefix),
    uiLanguage: deps.uiLanguage,
    withAuthRetry: (call, options) => deps.auth.withAuthRetry(call, options),
    // The key of the user's own endpoint cannot be refreshed, only asked for again.
    recoverFromAuthError: async (text) => {
      if (!isEndpointKeyMissing(text)) return deps.auth.recoverFromAuthError(text);
      deps.askForEndpointKey?.();
      return 'unavailable';
    },
    // The model sees the quoted snippets after the message text; the bubble shows them apart.
    contentForModel: (message) => withSnippetBlock(message.content, message.contextSnippets ?? []),
    requestIdle: typeof idle === 'function' ? (callback, deadlineMs) => void idle(() => callback(), { timeout: deadlineMs }) : undefined,
  });
}
