// What the settings' account block shows for the sign-in state and the API key.
import { accountCompanyName, accountDisplayName, type AccountUserInfo } from '../auth/authSession';

export interface AccountBlockInput {
  isLoggedIn: boolean;
  userInfo: AccountUserInfo | null;
  quillopApiKey: string | null;
  quillopApiKeyUserInfo: AccountUserInfo | null;
  /** Whether this region can sign in at all. */
  signInConfigured: boolean;
}

export type AccountBlockView =
  | { kind: 'signed_in'; displayName: string; companyName: string }
  | { kind: 'local'; apiKeyMode: boolean; companyInfo: string | null; showSignIn: boolean };

export function accountBlockView(input: AccountBlockInput): AccountBlockView {
  if (input.isLoggedIn && input.userInfo) {
    return { kind: 'signed_in', displayName: accountDisplayName(input.userInfo), companyName: accountCompanyName(input.userInfo) };
  }
  const hasKey = Boolean(input.quillopApiKey?.trim());
  return {
    kind: 'local',
    apiKeyMode: hasKey,
    companyInfo: hasKey ? accountCompanyName(input.quillopApiKeyUserInfo) || null : null,
    showSignIn: !hasKey && input.signInConfigured,
  };
}
