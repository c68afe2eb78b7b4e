// The remote configuration of the region: downloaded by the page, cleaned,
// pushed into the core, and the chat models the core then holds read back.
import type { Invoke } from '../bridge/bridge';
import { readThroughLoss, whileConnected, type ConnectionSource } from '../bridge/connection';
import type { GetEnvConfig } from './envConfig';
import { createServiceClient, type CommonHeaders } from './serviceClient';

export interface RemoteConfigModel {
  id: string;
  name: string;
  max_tokens: number;
  budget_tokens: number;
}

export interface RemoteConfigPayload {
  rate_limit?: Record<string, unknown>;
  env_overrides: Record<string, unknown>;
  chat_models: RemoteConfigModel[];
  multimodal_model?: RemoteConfigModel;
}

export const PUSH_GUARD_MS = 3000;
export const REMOTE_CONFIG_PERIOD_MS = 600_000;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function positiveWhole(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const whole = Math.floor(value);
  return whole > 0 ? whole : null;
}

export function cleanModel(entry: unknown): RemoteConfigModel | null {
  if (!isObject(entry)) return null;
  const id = typeof entry.id === 'string' ? entry.id.trim() : '';
  const name = typeof entry.name === 'string' ? entry.name.trim() : '';
  const maxTokens = positiveWhole(entry.max_tokens);
  const budgetTokens = positiveWhole(entry.budget_tokens);
  if (!id || !name || maxTokens === null || budgetTokens === null) return null;
  return { id, name, max_tokens: maxTokens, budget_tokens: budgetTokens };
}

/** The file as pushed; anything that is not an object counts as an empty one. */
export function cleanRemoteConfig(body: unknown): RemoteConfigPayload {
  const file = isObject(body) ? body : {};
  const models: RemoteConfigModel[] = [];
  const seen = new Set<string>();
  for (const entry of Array.isArray(file.chat_models) ? file.chat_models : []) {
    const model = cleanModel(entry);
    if (!model || seen.has(model.id)) continue;
    seen.add(model.id);
    models.push(model);
  }
  const payload: RemoteConfigPayload = { env_overrides: isObject(file.env_overrides) ? file.env_overrides : {}, chat_models: models };
  if (isObject(file.rate_limit)) payload.rate_limit = file.rate_limit;
  const multimodal = cleanModel(file.multimodal_model);
  if (multimodal) payload.multimodal_model = multimodal;
  return payload;
}

export interface RemoteConfigDeps {
  invoke: Invoke;
  fetch: typeof fetch;
  getEnvConfig: GetEnvConfig;
  getCommonHeaders: CommonHeaders;
  now(): number;
  log: { info(...args: unknown[]): void };
}

export async function fetchRemoteConfig(deps: RemoteConfigDeps): Promise<RemoteConfigPayload> {
  const record = await deps.getEnvConfig();
  const address = record.remote_config_url?.trim();
  if (!address) throw new Error('The region has no remote configuration file.');
  const client = createServiceClient(
    { baseURL: address, headerAuthMode: 'none' },
    { fetch: deps.fetch, getCommonHeaders: deps.getCommonHeaders, resolveConnectCredential: async () => null },
  );
  const { response } = await client.request({ url: address, method: 'GET', params: { t: deps.now() } });
  if (response.status < 200 || response.status > 299) throw new Error(`Failed to fetch remote config: ${response.status}`);
  const text = await response.text();
  let body: unknown = null;
  try {
    body = JSON.parse(text) as unknown;
  } catch {
    body = null;
  }
  const payload = cleanRemoteConfig(body);
  deps.log.info('remote config:', payload);
  return payload;
}

export interface RemoteModelsState {
  remoteModels: RemoteConfigModel[];
  remoteModelsLoaded: boolean;
}

const modelsOf = (answer: unknown): RemoteConfigModel[] => (Array.isArray(answer) ? (answer as RemoteConfigModel[]) : []);

/**
 * The push and the read-back of one page. Every failure is silent and keeps
 * what was published; an answer older than the newest region change is dropped.
 */
export function createRemoteConfigSync(deps: RemoteConfigDeps & { inShell: boolean; publish(state: RemoteModelsState): void }) {
  let lastPushAt: number | null = null;
  let generation = 0;
  let state: RemoteModelsState = { remoteModels: [], remoteModelsLoaded: false };
  const set = (next: Partial<RemoteModelsState>) => {
    state = { ...state, ...next };
    deps.publish(state);
  };

  async function pushRemoteConfig(): Promise<void> {
    const now = deps.now();
    if (lastPushAt !== null && now - lastPushAt < PUSH_GUARD_MS) return;
    lastPushAt = now;
    const pushedFor = generation;
    try {
      const config = await fetchRemoteConfig(deps);
      await deps.invoke('sync_remote_config', { config });
      const models = modelsOf(await deps.invoke('get_remote_config_chat_models'));
      if (pushedFor !== generation) return;
      set({ remoteModels: models, remoteModelsLoaded: true });
    } catch {
      // the next scheduled push tries again
    }
  }

  /** Reads the models; with `onReconnect`, a read that no core answered is made again once the page is back. */
  async function reloadModels(onReconnect?: ConnectionSource['onReconnect']): Promise<void> {
    const asked = generation;
    if (!deps.inShell) {
      set({ remoteModelsLoaded: true });
      return;
    }
    set({ remoteModelsLoaded: false });
    let models: RemoteConfigModel[] | null = null;
    try {
      models = modelsOf(await readThroughLoss(onReconnect, () => deps.invoke('get_remote_config_chat_models')));
    } catch {
      models = null;
    }
    if (asked !== generation) return;
    set(models ? { remoteModels: models, remoteModelsLoaded: true } : { remoteModelsLoaded: true });
  }

  /**
   * At start and on every region change: push now and every 10 minutes, a push that falls while the
   * page is not connected to its core once it is back; the returned function stops it.
   */
  function startForRegion(
    clock: { setInterval(run: () => void, ms: number): unknown; clearInterval(handle: unknown): void },
    connection: ConnectionSource,
  ): () => void {
    generation += 1;
    void pushRemoteConfig();
    void reloadModels(connection.onReconnect);
    const pushes = whileConnected(connection, () => void pushRemoteConfig());
    const timer = clock.setInterval(pushes.tick, REMOTE_CONFIG_PERIOD_MS);
    return () => {
      clock.clearInterval(timer);
      pushes.stop();
    };
  }

  return { pushRemoteConfig, reloadModels, startForRegion, state: () => state };
}
