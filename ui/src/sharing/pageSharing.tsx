// Sharing on the page: the share client on the page's bridge, fetch and
// credential, and whether the current region offers the file-share service.
import { useEffect, useState, type ReactNode } from 'react';
import { accountDisplayName, type AccountUserInfo } from '../auth/authSession';
import { invoke } from '../bridge/page';
import { isDesktopShell, openExternalUrl } from '../frame/shell';
import type { ResolveConnectCredential } from '../services/credential';
import { getEnvConfig, pageCommonHeaders, pageFetch } from '../services/pageServices';
import { trackUiEvent } from '../telemetry/telemetry';
import { createSkillsApi } from '../drawers/skills/skillsApi';
import { copyText } from './copyText';
import { createShareClient } from './shareClient';
import { SharingContext, type ShareServices } from './shareServices';

export function createPageShareServices(deps: { resolveConnectCredential: ResolveConnectCredential; accountInfo: () => AccountUserInfo | null }): ShareServices {
  const skills = createSkillsApi(invoke);
  return {
    client: createShareClient({
      invoke,
      fetch: pageFetch,
      getEnvConfig,
      getCommonHeaders: pageCommonHeaders,
      resolveConnectCredential: deps.resolveConnectCredential,
      inShell: isDesktopShell,
      accountInfo: deps.accountInfo,
    }),
    exportSkill: (name) => skills.exportSkill(name),
    sharerDisplayName: () => {
      const info = deps.accountInfo();
      return accountDisplayName(info) || info?.user_id?.trim() || '';
    },
    track: (event, properties) => void trackUiEvent(event, properties),
    openLink: (url) => openExternalUrl(url),
    copy: (text) => copyText(text),
  };
}

/** Provides sharing while the region (looked up again on each change) has a file-share service address. */
export function PageSharingProvider({ services, region, children }: { services: ShareServices; region: string; children: ReactNode }) {
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    let live = true;
    setAvailable(false);
    if (!isDesktopShell()) return;
    getEnvConfig().then(
      (record) => live && setAvailable(Boolean(record.tessmar_domain?.trim())),
      (error: unknown) => console.error('Failed to read the file share service address:', error),
    );
    return () => {
      live = false;
    };
  }, [region]);
  return <SharingContext.Provider value={{ services, available }}>{children}</SharingContext.Provider>;
}
