// The sign-in context of the page: the flow's state and operations for every
// part below it, the session handlers the credential runtime calls, and the
// sign-in dialogs and notices (a chunk of their own, fetched the first time
// one of them has something to show, and mounted from then on).
import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { lazyModule } from '../frame/lazyModule';
import type { AuthEnv } from '../settings/region';
import { registerAuthHandlers } from './authRuntime';
import type { AccountUserInfo, StoredAuthSession } from './authSession';
import { isSignedInState, type AuthFailure, type SignInFlow, type SignInState } from './signInFlow';

const useDialogsModule = lazyModule(() => import('./SignInDialogs'), 'sign-in dialogs');

/** Whether a dialog, notice or layer of the sign-in shows (or its notice is due). */
const hasSignInView = ({ dialogs, isLoading, error }: SignInState) =>
  dialogs.signInRequired || dialogs.waiting || dialogs.failure !== null || dialogs.signedInNotice > 0 || isLoading || error !== null;

export interface AuthContextValue {
  isLoggedIn: boolean;
  isLoading: boolean;
  isEnvReady: boolean;
  error: AuthFailure | null;
  userInfo: AccountUserInfo | null;
  quillopAccessKey: string | null;
  connectCredentialRevision: number;
  env: AuthEnv;
  /** Whether this region can sign in at all (its sign-in server, client id and account service are set). */
  signInConfigured: boolean;
  accountServiceConfigured: boolean;
  login(): Promise<void>;
  logout(): Promise<void>;
  clearError(): void;
  syncRefreshedTokens(session: StoredAuthSession): void;
  setEnv(env: AuthEnv): Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}

export function AuthProvider({ flow, children }: { flow: SignInFlow; children: ReactNode }) {
  const state = useSyncExternalStore(flow.subscribe, flow.getState);
  useEffect(() => {
    registerAuthHandlers({
      redirectToLogin: flow.requireSignIn,
      onSessionRefreshed: flow.syncRefreshedTokens,
      onSessionInvalidated: () => void flow.logout(),
    });
    const stop = flow.start();
    return () => {
      stop();
      flow.dispose();
    };
  }, [flow]);
  const value = useMemo<AuthContextValue>(
    () => ({
      isLoggedIn: isSignedInState(state),
      isLoading: state.isLoading,
      isEnvReady: state.isEnvReady,
      error: state.error,
      userInfo: state.userInfo,
      quillopAccessKey: state.accessKey,
      connectCredentialRevision: state.connectCredentialRevision,
      env: state.env,
      signInConfigured: state.signInConfigured,
      accountServiceConfigured: state.accountServiceConfigured,
      login: flow.login,
      logout: flow.logout,
      clearError: flow.clearError,
      syncRefreshedTokens: flow.syncRefreshedTokens,
      setEnv: flow.setEnv,
    }),
    [state, flow],
  );
  const Dialogs = useDialogsModule(hasSignInView(state));
  return (
    <AuthContext.Provider value={value}>
      {children}
      {Dialogs ? <Dialogs.SignInDialogs flow={flow} state={state} /> : null}
    </AuthContext.Provider>
  );
}
