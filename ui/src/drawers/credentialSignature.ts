// The sign-in state as one text; the MCP list is refreshed through the
// credential provider when it changes.
export interface CredentialState {
  /** The service environment is known; nothing happens before. */
  envReady: boolean;
  /** Signed in, or a maker API key is set. */
  credentialed: boolean;
  /** The region is known and this build has no sign-in service for it. */
  noSignInService?: boolean;
  connectCredentialRevision: number;
  makerKeyRevision: number;
}

export function credentialSignature(state: CredentialState): string {
  return `${state.credentialed ? 'credentialed' : 'anonymous'}:${state.connectCredentialRevision}:${state.makerKeyRevision}`;
}

/**
 * Tells for each sign-in state whether a credential-provider reload is due:
 * the first signature only when a credential is present, then every change.
 */
export function createCredentialReloadGate(): (state: CredentialState) => boolean {
  let last: string | null = null;
  return (state) => {
    if (!state.envReady) return false;
    const signature = credentialSignature(state);
    if (last === null) {
      last = signature;
      return state.credentialed;
    }
    if (signature === last) return false;
    last = signature;
    return true;
  };
}
