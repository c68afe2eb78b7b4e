// Sign-in as this build has it: no stored credential and no way to get one. Calls run
// once, an authentication failure cannot be repaired, and nobody is ever signed in.
import type { AuthRecovery } from '../chat/runtime/ports';

export interface AuthSeam {
  readonly isSignedIn: boolean;
  /** Whether this build can start a sign-in at all. */
  readonly signInAvailable: boolean;
  withAuthRetry<T>(call: () => Promise<T>, options?: { preflight?: boolean }): Promise<T>;
  recoverFromAuthError(errorText: string): Promise<AuthRecovery>;
}

export const signedOutAuth: AuthSeam = {
  isSignedIn: false,
  signInAvailable: false,
  withAuthRetry: (call) => call(),
  recoverFromAuthError: async () => 'unavailable',
};
