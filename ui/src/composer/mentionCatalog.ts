// The composer's mention catalogue: the skills of `skill_list` and the MCP
// tools of `sidebar_list_mcp_tools`, loaded when the composer appears and on
// every mention refresh the workbench signals. A failed load keeps the old one.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { Invoke } from '../bridge/bridge';
import { readThroughLoss } from '../bridge/connection';
import { onReconnect } from '../bridge/page';
import type { CoreCommands } from '../bridge/coreCommands';
import { createMcpApi, type AuthCall, type SidebarToolItem } from '../drawers/mcp/mcpApi';
import type { SidebarSkillItem } from '../drawers/skills/skillCards';
import { createSkillsApi } from '../drawers/skills/skillsApi';
import type { MentionCatalogEntry } from './mentionToken';

export function mentionCatalogEntries(skills: readonly SidebarSkillItem[], tools: readonly SidebarToolItem[]): MentionCatalogEntry[] {
  return [
    ...skills.map((skill): MentionCatalogEntry => ({
      kind: 'skill', name: skill.name, ...(skill.alias.trim() ? { alias: skill.alias.trim() } : {}), description: skill.description,
      source: skill.source, status: skill.status, disabled: skill.status === 'disabled',
    })),
    ...tools.map((tool): MentionCatalogEntry => ({
      kind: 'mcp', name: tool.name, description: tool.description, source: tool.server_name ?? tool.source, status: tool.status,
      disabled: !tool.can_use || tool.status === 'disabled',
    })),
  ];
}

const NO_ENTRIES: MentionCatalogEntry[] = [];

/** The catalogue for the composer; empty without the core, each part only once the core lists its command. */
export function useMentionCatalog(
  invoke: Invoke | undefined, commands: CoreCommands, refreshToken: number,
  withAuthRetry?: <T>(call: () => Promise<T>, options?: { preflight?: boolean }) => Promise<T>,
): MentionCatalogEntry[] {
  // Like the sidebar's loads: a retry after a refresh, no credential check of its own first.
  const auth: AuthCall = (call) => (withAuthRetry ? withAuthRetry(call, { preflight: false }) : call());
  const [entries, setEntries] = useState<MentionCatalogEntry[]>(NO_ENTRIES);
  const authNow = useRef(auth);
  authNow.current = auth;
  const known = useSyncExternalStore(commands.subscribe, commands.known);
  useEffect(() => {
    if (!invoke || !known) return;
    let gone = false;
    const skills = createSkillsApi(invoke, () => true);
    const mcp = createMcpApi(invoke, (call) => authNow.current(call), () => true);
    readThroughLoss(onReconnect, () => Promise.all([
      commands.has('skill_list') ? skills.listSkills().then((listed) => listed.skills) : [],
      commands.has('sidebar_list_mcp_tools') ? mcp.listTools() : [],
    ])).then(
      ([listed, tools]) => !gone && setEntries(mentionCatalogEntries(listed, tools)),
      (error) => console.error('Failed to refresh mention catalog:', error),
    );
    return () => {
      gone = true;
    };
  }, [invoke, commands, known, refreshToken]);
  return entries;
}
