// The interface's wrappers of the sidebar skill and hub skill commands:
// names, paths and aliases checked before anything is sent, replies checked
// with the checks the core's records describe (ui/src/generated/).
import type { Invoke } from '../../bridge/bridge';
import { isDesktopShell } from '../../frame/shell';
import {
  ExportedSkillPackageSchema,
  OkAnswerSchema,
  SidebarSkillFileContentResponseSchema,
  SidebarSkillFilesResponseSchema,
  SidebarSkillItemSchema,
  SidebarSkillsResponseSchema,
} from '../../generated/recordSchemas';
import type {
  ExportedSkillPackage,
  HubSkillInfo,
  OkAnswer,
  SidebarSkillFileContentResponse,
  SidebarSkillFilesResponse,
  SidebarSkillsResponse,
} from '../../generated/records';
import { checked, requireDesktop, z } from '../schemaCheck';
import type { SidebarSkillItem } from './skillCards';
import { checkedAlias, checkedRelativePath, checkedSkillName } from './skillChecks';

export const SKILL_AREA = 'Skill management';

export type SkillsResponse = SidebarSkillsResponse;
export type SkillFilesResponse = SidebarSkillFilesResponse;
export type SkillFilePreview = SidebarSkillFileContentResponse;
export type { ExportedSkillPackage, HubSkillInfo };

const EMPTY_LIST: SkillsResponse = { skills: [], summary: { total: 0, active_count: 0, disabled_count: 0 } };

export interface SkillsApi {
  listSkills(): Promise<SkillsResponse>;
  setEnabled(name: string, enabled: boolean): Promise<SidebarSkillItem>;
  setAlias(name: string, alias: string): Promise<SidebarSkillItem>;
  deleteSkill(name: string): Promise<OkAnswer>;
  exportSkill(name: string): Promise<ExportedSkillPackage>;
  files(name: string): Promise<SkillFilesResponse>;
  read(name: string, relativePath: string): Promise<SkillFilePreview>;
  openFile(name: string, relativePath: string): Promise<void>;
  installHubSkill(skillId: string): Promise<void>;
  toggleHubSkill(skillName: string, enabled: boolean): Promise<void>;
  deleteHubSkill(skillName: string): Promise<void>;
}

export function createSkillsApi(invoke: Invoke, inShell: () => boolean = isDesktopShell): SkillsApi {
  // Every check runs before the desktop check and the call, so bad input never reaches the core.
  const call = async <T>(command: string, args: Record<string, unknown>, schema: z.ZodMiniType<T> | null, label: string): Promise<T> => {
    requireDesktop(SKILL_AREA, inShell);
    const reply = await invoke<unknown>(command, args);
    return schema ? checked(schema, reply, label) : (undefined as T);
  };
  const run = <T>(work: () => Promise<T>) => Promise.resolve().then(work);
  return {
    listSkills: () => run(async () => {
      if (!inShell()) return EMPTY_LIST;
      return checked(SidebarSkillsResponseSchema, await invoke<unknown>('skill_list'), 'skills response');
    }),
    setEnabled: (name, enabled) => run(() => {
      const args = { name: checkedSkillName(name, 'skill set-enabled name'), enabled: checked(z.boolean(), enabled, 'skill set-enabled enabled') };
      return call('skill_set_enabled', args, SidebarSkillItemSchema, 'skill item');
    }),
    setAlias: (name, alias) => run(() => {
      const args = { name: checkedSkillName(name, 'skill modify name'), patch: { alias: checkedAlias(alias) } };
      return call('skill_modify', args, SidebarSkillItemSchema, 'skill item');
    }),
    deleteSkill: (name) => run(() => call('skill_delete', { name: checkedSkillName(name, 'skill delete name') }, OkAnswerSchema, 'skill delete response')),
    exportSkill: (name) => run(() =>
      call('skill_export', { name: checkedSkillName(name, 'skill export name') }, ExportedSkillPackageSchema, 'exported skill package')),
    files: (name) => run(() => call('skill_files', { name: checkedSkillName(name, 'skill files name') }, SidebarSkillFilesResponseSchema, 'skill files response')),
    read: (name, relativePath) => run(() => {
      const args = { name: checkedSkillName(name, 'skill read name'), relativePath: checkedRelativePath(relativePath, 'skill read relativePath') };
      return call('skill_read', args, SidebarSkillFileContentResponseSchema, 'skill file content response');
    }),
    openFile: (name, relativePath) => run(() => {
      const args = {
        name: checkedSkillName(name, 'skill open file name'),
        relativePath: checkedRelativePath(relativePath, 'skill open file relativePath'),
      };
      return call<void>('skill_open_file', args, null, '');
    }),
    installHubSkill: (skillId) => run(() => {
      if (!skillId.trim()) throw new Error('Invalid hub skill id: must not be empty');
      return call<void>('install_hub_skill', { skillId }, null, '');
    }),
    toggleHubSkill: (skillName, enabled) => run(() =>
      call<void>('toggle_hub_skill', { skillName: checkedSkillName(skillName, 'hub skill name'), enabled }, null, '')),
    deleteHubSkill: (skillName) => run(() =>
      call<void>('delete_hub_skill', { skillName: checkedSkillName(skillName, 'hub skill name') }, null, '')),
  };
}
