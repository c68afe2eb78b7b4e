import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { behavioralToolName, humanizeToolName, parseMcpAlias, semanticToolName } from './toolNames';

export type ToolIcon =
  | 'search' | 'download' | 'workspace' | 'file' | 'find' | 'list' | 'terminal' | 'files' | 'question'
  | 'approval' | 'schedule' | 'mcp' | 'image' | 'user' | 'inspect' | 'unknown';

export type McpRole = 'discovery' | 'inspect' | 'execute' | 'unknown';

export interface ToolDisplayInfo {
  toolName: string;
  semanticToolName: string | null;
  behavioralToolName: string | null;
  friendlyName: string;
  icon: ToolIcon;
  colorClass: string;
  accentBgClass: string;
  isMcp: boolean;
  mcpServerName?: string;
  mcpOriginalName?: string;
  mcpRole?: McpRole;
  metadataChips?: string[];
  panelMetaPills?: string[];
  aliasLabel?: string;
  /** For an MCP call named "Running ..." while it runs: its name once it has finished. */
  finishedName?: string;
}

export interface ToolCallIdentity {
  toolName?: string | null;
  mcpServerName?: string | null;
  mcpOriginalName?: string | null;
  mcpRole?: string | null;
}

/** Tool name → icon kind and colour family; the label is the catalogue text "tools.name.<name>". */
const IDENTITY: Record<string, [ToolIcon, string]> = {
  patent_search: ['search', 'blue'],
  patent_download: ['download', 'green'],
  patent_download_batch: ['download', 'green'],
  create_workspace: ['workspace', 'teal'],
  file_read: ['file', 'teal'],
  file_write: ['file', 'teal'],
  file_glob: ['find', 'teal'],
  file_list: ['list', 'teal'],
  bash_run: ['terminal', 'orange'],
  web_search: ['search', 'blue'],
  web_fetch: ['file', 'purple'],
  quillop_search: ['search', 'cyan'],
  quillop_fetch: ['download', 'emerald'],
  patent_fetch: ['download', 'emerald'],
  search: ['search', 'blue'],
  fetch: ['file', 'purple'],
  files: ['files', 'teal'],
  tool_result_read: ['file', 'sky'],
  download: ['download', 'green'],
  bash: ['terminal', 'orange'],
  python: ['terminal', 'orange'],
  exec: ['terminal', 'orange'],
  runtime: ['terminal', 'amber'],
  ask: ['question', 'pink'],
  approval: ['approval', 'amber'],
  load_skill: ['file', 'indigo'],
  skills: ['file', 'indigo'],
  scheduler: ['schedule', 'emerald'],
  mcp: ['mcp', 'amber'],
  images: ['image', 'amber'],
  multimodal_preprocess: ['image', 'amber'],
  user: ['user', 'slate'],
};

export const IDENTITY_TOOL_NAMES = Object.keys(IDENTITY);

const ROLE_LOOK: Record<McpRole, [ToolIcon, string]> = {
  discovery: ['search', 'blue'],
  inspect: ['inspect', 'indigo'],
  execute: ['mcp', 'emerald'],
  unknown: ['unknown', 'slate'],
};

function look(icon: ToolIcon, family: string) {
  return { icon, colorClass: `tool-tone-${family}`, accentBgClass: `tool-accent-${family}` };
}

function identityLabel(name: string, lang: UiLanguage): string {
  return t(`tools.name.${name}`, lang);
}

function normalizeRole(role: string | null | undefined): McpRole {
  return role === 'discovery' || role === 'inspect' || role === 'execute' ? role : 'unknown';
}

/** How a tool call is named and drawn. */
export function getToolDisplayInfo(call: ToolCallIdentity, lang: UiLanguage): ToolDisplayInfo {
  const toolName = (call.toolName ?? '').trim();
  const key = toolName.toLowerCase();
  const semantic = semanticToolName(call);
  const behavioral = behavioralToolName(call);
  const base = { toolName, semanticToolName: semantic, behavioralToolName: behavioral };
  if (key in IDENTITY) {
    return { ...base, friendlyName: identityLabel(key, lang), ...look(...IDENTITY[key]), isMcp: false };
  }
  const alias = parseMcpAlias(toolName);
  if (!alias && !call.mcpServerName && !call.mcpOriginalName) {
    if (semantic) return { ...base, friendlyName: identityLabel(semantic, lang), ...look(...IDENTITY[semantic]), isMcp: false };
    const friendlyName = toolName === '' ? t('tools.name.default', lang) : humanizeToolName(toolName) || toolName;
    return { ...base, friendlyName, ...look('terminal', 'slate'), isMcp: false };
  }
  const role = normalizeRole(call.mcpRole);
  const server = (call.mcpServerName ?? '').trim() || alias?.server || '';
  const rawTool = (call.mcpOriginalName ?? '').trim() || alias?.tool || '';
  const tool = rawTool ? humanizeToolName(rawTool) : '';
  let friendlyName: string;
  if (semantic) friendlyName = identityLabel(semantic, lang);
  else if (alias) friendlyName = tool ? t('tools.mcp.running', lang, { tool }) : t('tools.mcp.runningGeneric', lang);
  else if (role === 'discovery') friendlyName = t('tools.mcp.browsing', lang, { server: server || 'MCP' });
  else if (role === 'inspect') friendlyName = t('tools.mcp.inspecting', lang, { tool: tool || t('tools.mcp.toolFallback', lang) });
  else if (role === 'execute') friendlyName = t('tools.mcp.running', lang, { tool: tool || t('tools.mcp.toolFallback', lang) });
  else friendlyName = t('tools.mcp.runningGeneric', lang);
  const lookOf = semantic ? look(...IDENTITY[semantic]) : look(...ROLE_LOOK[role]);
  const namedRunning = !semantic && (!!alias || (role !== 'discovery' && role !== 'inspect'));
  return {
    ...base,
    friendlyName,
    ...(namedRunning ? { finishedName: tool || t('tools.mcp.toolFallback', lang) } : {}),
    ...lookOf,
    isMcp: true,
    mcpServerName: server || undefined,
    mcpOriginalName: tool || undefined,
    mcpRole: role,
    metadataChips: [
      t('tools.chip.server', lang, { server: server || 'MCP' }),
      t('tools.chip.tool', lang, { tool: tool || 'MCP Tool' }),
    ],
    panelMetaPills: [
      t('tools.pill.server', lang, { server: server || 'MCP' }),
      t('tools.pill.role', lang, { role: t(`tools.role.${role}`, lang) }),
    ],
    aliasLabel: toolName,
  };
}

