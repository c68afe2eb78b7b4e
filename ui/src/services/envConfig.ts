// The region's environment record as the core gives it, kept per region for
// the life of the page (a failure is not kept), and the addresses built on it.
// A read that failed for the connection is made again once the page is back.
import type { Invoke, Unlisten } from '../bridge/bridge';
import { readThroughLoss } from '../bridge/connection';
import { regionState as pageRegionState, type AuthEnv, type RegionState } from '../settings/region';

export interface EnvConfigDto {
  env?: string;
  connect_domain?: string;
  open_domain?: string;
  open_service_domain?: string;
  tessmar_domain?: string;
  remote_config_url?: string;
  auth_server_domain?: string;
  auth_client_id?: string;
  [key: string]: unknown;
}

export type GetEnvConfig = () => Promise<EnvConfigDto>;

export function createEnvConfigSource(invoke: Invoke, regions: RegionState = pageRegionState, onReconnect?: (listener: () => void) => Unlisten) {
  const cache = new Map<AuthEnv, EnvConfigDto>();
  const getEnvConfig: GetEnvConfig = async () => {
    if (!regions.isSettled()) await regions.waitForRegion();
    const env = regions.currentRegion();
    const kept = cache.get(env);
    if (kept) return kept;
    const record = await readThroughLoss(onReconnect, () => invoke<EnvConfigDto | null>('get_env_config', { env }));
    if (record === null || typeof record !== 'object') throw new Error(`No environment record for region ${env}`);
    cache.set(env, record);
    return record;
  };
  return { getEnvConfig };
}

/** The Open Platform address used when the region has none configured (a deployment value, empty as shipped). */
export const DEFAULT_OPEN_PLATFORM_ADDRESS = '';

/** The page where the user makes an API key; empty while no Open Platform address is known. */
export function apiKeyPageUrl(openDomain: string | null | undefined): string {
  const base = (openDomain?.trim() || DEFAULT_OPEN_PLATFORM_ADDRESS).replace(/\/+$/u, '');
  return base ? `${base}/dashboard/api-keys` : '';
}
