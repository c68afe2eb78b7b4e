// The page's one set of credential pieces: the stored credentials and their
// call wrapper, the account service client on them, and the sign-in flow. The
// core's command list comes later (with the chat's start-up answer): the
// credential pushes wait for it, so none is skipped for not knowing it yet.
import type { Invoke, Listen, Unlisten } from '../bridge/bridge';
import type { CoreCommands } from '../bridge/coreCommands';
import { openExternalUrl } from '../frame/shell';
import { createAccountApi, type AccountApi } from '../services/accountApi';
import { createCredentialResolver, type ResolveConnectCredential } from '../services/credential';
import { getEnvConfig, pageCommonHeaders, pageFetch } from '../services/pageServices';
import { regionState } from '../settings/region';
import { clearTelemetryUserContext, setTelemetryUserContext } from '../telemetry/telemetry';
import { createPageAuth, type PageAuth } from './pageAuth';
import { createSignInFlow, type SignInFlow } from './signInFlow';

export interface PageSignIn {
  auth: PageAuth;
  account: AccountApi;
  /** The connect credential for service calls (the API key, else a fresh sign-in session). */
  resolveConnectCredential: ResolveConnectCredential;
  flow: SignInFlow;
  /** Pushes the API key into the core (after the core's command list is known). */
  syncQuillopApiKey(value: string | null): Promise<void>;
  /** Hands over the core's command list once the chat system has it. */
  attachCommands(commands: CoreCommands): void;
}

export function createPageSignIn(deps: {
  invoke: Invoke;
  listen: Listen;
  inShell: boolean;
  local: Storage;
  onReconnect?: (listener: () => void) => Unlisten;
}): PageSignIn {
  let commands: CoreCommands | null = null;
  let known: () => void = () => {};
  const commandsKnown = new Promise<void>((resolve) => (known = resolve));
  const auth = createPageAuth({
    invoke: deps.invoke, local: deps.local, inShell: deps.inShell, has: (name) => commands?.has(name) ?? false, onReconnect: deps.onReconnect,
  });
  const afterCommands = (push: (value: string | null) => Promise<void>) => async (value: string | null) => {
    await commandsKnown;
    return push(value);
  };
  const syncQuillopAccessKey = afterCommands(async (value) => (await readyRuntime()).syncQuillopAccessKey(value));
  const syncQuillopApiKey = afterCommands(async (value) => (await readyRuntime()).syncQuillopApiKey(value));
  async function readyRuntime() {
    await auth.ready;
    const runtime = auth.runtime();
    if (!runtime) throw new Error('The stored credentials are not loaded.');
    return runtime;
  }
  const resolveConnectCredential = createCredentialResolver({
    loadApiKey: () => auth.apiKey(),
    ensureFreshSession: async (forceRefresh) => (await readyRuntime()).ensureFreshAuthSessionForRuntime(forceRefresh),
  });
  const account = createAccountApi({
    fetch: pageFetch,
    getEnvConfig,
    getCommonHeaders: pageCommonHeaders,
    resolveConnectCredential,
    storage: () => auth.storage(),
    syncQuillopApiKey,
  });
  const flow = createSignInFlow({
    invoke: deps.invoke,
    listen: deps.inShell ? deps.listen : undefined,
    storage: async () => {
      await auth.ready;
      const storage = auth.storage();
      if (!storage) throw new Error('The stored credentials are not loaded.');
      return storage;
    },
    regions: regionState,
    getEnvConfig,
    fetchUserInfo: () => account.fetchUserInfo(),
    refreshSession: async (refreshToken) => (await readyRuntime()).refreshAuthSession(refreshToken),
    syncQuillopAccessKey,
    syncQuillopApiKey,
    telemetry: { setTelemetryUserContext, clearTelemetryUserContext },
    openUrl: (url) => openExternalUrl(url),
    showMainWindow: deps.inShell
      ? async () => {
          await deps.invoke('plugin:window|show', { label: 'main' }).catch(() => undefined);
          await deps.invoke('plugin:window|set_focus', { label: 'main' }).catch(() => undefined);
        }
      : undefined,
    browserLanguage: typeof navigator === 'undefined' ? 'en' : navigator.language,
    nowSeconds: () => Math.floor(Date.now() / 1000),
    log: console,
    onReconnect: deps.onReconnect,
  });
  return {
    auth,
    account,
    resolveConnectCredential,
    flow,
    syncQuillopApiKey,
    attachCommands(given) {
      if (commands) return;
      commands = given;
      if (given.known()) known();
      else {
        const stop = given.subscribe(() => {
          stop();
          known();
        });
      }
    },
  };
}
