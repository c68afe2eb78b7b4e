// What the share dialog and the share buttons need of the page: the share
// client, the core, the signed-in user's name, telemetry, the link opener
// and the clipboard, and whether the region has a file-share service at all.
import { createContext, useContext } from 'react';
import type { ExportedSkillPackage } from '../drawers/skills/skillsApi';
import type { EventProperties } from '../telemetry/telemetry';
import type { ShareClient } from './shareClient';

/** What a skill share reads of the exported package. */
export type SharedSkillExport = Pick<ExportedSkillPackage, 'skill' | 'source' | 'status' | 'package_path' | 'package_format'>;

export interface ShareServices {
  client: Pick<ShareClient, 'generateSharedResource'> & Partial<ShareClient>;
  /** `skill_export` of a user skill: the package a skill share uploads. */
  exportSkill(name: string): Promise<SharedSkillExport>;
  /** The signed-in user's display name; empty when none. */
  sharerDisplayName(): string;
  track(event: string, properties: EventProperties): void;
  openLink(url: string): Promise<void>;
  copy(text: string): Promise<void>;
}

export interface SharingState {
  services: ShareServices;
  /** True while the region's file-share service address is configured. */
  available: boolean;
}

export const SharingContext = createContext<SharingState | null>(null);

/** The page's sharing, or null while sharing cannot be offered (no service address): share buttons stay hidden. */
export function useSharing(): SharingState | null {
  const state = useContext(SharingContext);
  return state?.available ? state : null;
}
