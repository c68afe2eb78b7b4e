// The composer's mention catalogue: the skills of `skill_list` and the MCP
// tools of `sidebar_list_mcp_tools`, loaded when the composer appears and on
// every mention refresh the workbench signals. A failed load keeps the old one.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { Invoke } from '../bridge/bridge';
import { logCallFailure } from '../bridge/connection';
import { useReadAgainOnceBack } from '../bridge/useReadAgain';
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
  // A listing that failed for the connection is made again once the page is back on its core.
  const [readsAgain, setReadsAgain] = useState(0);
  const readOnceBack = useReadAgainOnceBack(() => setReadsAgain((n) => n + 1));
  useEffect(() => {
    if (!invoke || !known) return;
    let gone = false;
    const skills = createSkillsApi(invoke, () => true);
    const mcp = createMcpApi(invoke, (call) => authNow.current(call), () => true);
    Promise.all([
      commands.has('skill_list') ? skills.listSkills().then((listed) => listed.skills) : [],
      commands.has('sidebar_list_mcp_tools') ? mcp.listTools() : [],
    ]).then(
      ([listed, tools]) => !gone && setEntries(mentionCatalogEntries(listed, tools)),
      (error) => !logCallFailure(console, 'Failed to refresh mention catalog:', error) && !gone && readOnceBack(),
    );
    return () => {
      gone = true;
    };
  }, [invoke, commands, known, refreshToken, readsAgain, readOnceBack]);
  return entries;
}
