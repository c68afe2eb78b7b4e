// The interface's credential entries: the secret ones in the system's
// credential store (through the core), the others in local storage. All are
// read from one in-memory copy, loaded before anything needs them; every
// write goes through to where the entry lives and is awaited, so a failed
// write reaches its caller and leaves the copy as it was. A load that failed
// for the connection (the core went while it waited) is made again once the
// page is back on its core, and the copy is ready only then.
import type { Invoke } from '../bridge/bridge';
import { logCallFailure, readThroughLoss, type CallLog, type ConnectionSource } from '../bridge/connection';

export const SECRET_CREDENTIAL_KEYS = ['auth_access_token', 'auth_access_key', 'auth_refresh_token', 'auth_quillop_api_key', 'auth_token'] as const;
export const PLAIN_CREDENTIAL_KEYS = [
  'auth_access_token_expires_at', 'auth_refresh_token_expires_at', 'auth_scope', 'auth_token_type', 'auth_user_info', 'auth_apikey_info',
] as const;
export type SecretCredentialKey = (typeof SECRET_CREDENTIAL_KEYS)[number];
export type CredentialKey = SecretCredentialKey | (typeof PLAIN_CREDENTIAL_KEYS)[number];

export const CREDENTIAL_COMMANDS = ['load_interface_credentials', 'store_interface_credential', 'clear_interface_credentials'] as const;

const isSecret = (key: CredentialKey): key is SecretCredentialKey => (SECRET_CREDENTIAL_KEYS as readonly string[]).includes(key);

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface CredentialStorage {
  get(key: CredentialKey): string | null;
  /** Writes one entry; null removes it. */
  set(key: CredentialKey, value: string | null): Promise<void>;
  /** Writes several entries, the secret ones first; the copy takes each as it is written. */
  setMany(entries: Partial<Record<CredentialKey, string | null>>): Promise<void>;
  clear(): Promise<void>;
}

export interface CredentialStorageDeps {
  invoke: Invoke;
  local: KeyValueStore;
  /** Whether the core keeps the secret entries; without it they live in this copy only. */
  hasCore: boolean;
  /** Tells when the page is back on its core; without it a load that failed for the connection is not made again. */
  onReconnect?: ConnectionSource['onReconnect'];
  log: CallLog;
}

type Copy = Map<CredentialKey, string>;

export async function loadCredentialStorage(deps: CredentialStorageDeps): Promise<CredentialStorage> {
  const { invoke, local, hasCore, log, onReconnect } = deps;
  const copy: Copy = new Map();
  for (const key of PLAIN_CREDENTIAL_KEYS) {
    const value = local.getItem(key);
    if (value !== null) copy.set(key, value);
  }
  if (hasCore) {
    try {
      const stored = (await readThroughLoss(onReconnect, () => invoke<Record<string, unknown> | null>('load_interface_credentials'))) ?? {};
      for (const key of SECRET_CREDENTIAL_KEYS) {
        const value = stored[key];
        if (typeof value === 'string') copy.set(key, value);
      }
    } catch (error) {
      // An entry that cannot be read counts as absent.
      logCallFailure(log, 'Failed to load stored credentials:', error);
    }
  }

  async function write(key: CredentialKey, value: string | null): Promise<void> {
    if (isSecret(key)) {
      if (hasCore) await invoke('store_interface_credential', { key, value });
    } else if (value === null) {
      local.removeItem(key);
    } else {
      local.setItem(key, value);
    }
    if (value === null) copy.delete(key);
    else copy.set(key, value);
  }

  return {
    get: (key) => copy.get(key) ?? null,
    set: write,
    async setMany(entries) {
      const keys = Object.keys(entries) as CredentialKey[];
      const ordered = [...keys.filter(isSecret), ...keys.filter((key) => !isSecret(key))];
      for (const key of ordered) await write(key, entries[key] ?? null);
    },
    async clear() {
      if (hasCore) await invoke('clear_interface_credentials');
      for (const key of SECRET_CREDENTIAL_KEYS) copy.delete(key);
      for (const key of PLAIN_CREDENTIAL_KEYS) {
        local.removeItem(key);
        copy.delete(key);
      }
    },
  };
}
