// The entries this build offers, in drawer order: each drawer that lands
// adds its summary hook, the commands it calls and its drawer chunk here.
import type { ComponentType } from 'react';
import type { DrawerProps } from './drawerContract';
import type { DrawerKind } from './drawerKinds';
import type { EntrySummaryHook } from './entryContext';
import type { RefreshTargets } from './refreshTokens';
import { SKILLS_COMMANDS, useSkillsEntry } from './skills/skillsEntry';
import { MCP_COMMANDS } from './mcp/mcpApi';
import { useMcpEntry } from './mcp/mcpEntry';
import { MEMORY_COMMANDS } from './memory/memoryApi';
import { useMemoryEntry } from './memory/memoryEntry';
import { SCHEDULER_COMMANDS } from './automation/schedulerApi';
import { useAutomationEntry } from './automation/automationEntry';
import { OUTPUTS_COMMANDS } from './outputs/outputsApi';
import { useOutputsEntry } from './outputs/outputsEntry';

export interface WorkbenchEntryRegistration {
  useSummary: EntrySummaryHook;
  /** The commands its summary and drawer's listing call: the entry shows only when the core lists them all. */
  commands: readonly string[];
}

export const WORKBENCH_ENTRIES: readonly WorkbenchEntryRegistration[] = [
  { useSummary: useSkillsEntry, commands: SKILLS_COMMANDS },
  { useSummary: useMcpEntry, commands: MCP_COMMANDS },
  { useSummary: useMemoryEntry, commands: MEMORY_COMMANDS },
  { useSummary: useAutomationEntry, commands: SCHEDULER_COMMANDS },
  { useSummary: useOutputsEntry, commands: OUTPUTS_COMMANDS },
];

export const DRAWER_CHUNKS: Partial<Record<DrawerKind, () => Promise<ComponentType<DrawerProps>>>> = {
  skills: () => import('./skills/SidebarSkillsDrawer').then((module) => module.SidebarSkillsDrawer),
  mcp: () => import('./mcp/SidebarMcpDrawer').then((module) => module.SidebarMcpDrawer),
  memory: () => import('./memory/SidebarMemoryDrawer').then((module) => module.SidebarMemoryDrawer),
  automation: () => import('./automation/SchedulerPanel').then((module) => module.SchedulerPanel),
  outputs: () => import('./outputs/SidebarOutputsDrawer').then((module) => module.SidebarOutputsDrawer),
};

/** What a drawer's `onChanged` refreshes. */
export const DRAWER_CHANGE_TARGETS: Record<DrawerKind, RefreshTargets> = {
  skills: { skills: true, mentions: true },
  mcp: { mcp: true, mentions: true, system: true },
  memory: { memory: true },
  automation: { automation: true },
  outputs: { outputs: true },
};
