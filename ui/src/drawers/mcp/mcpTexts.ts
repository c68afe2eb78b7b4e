// What a server card shows: its group, transport label, description line,
// status and last check, the last error as the user reads it, and the text
// an action failure shows.
import { wordedCoreLine } from '../../errors/coreLines';
import { failureText } from '../../errors/failureText';
import { extractGatewayErrorCode, gatewayErrorMessage } from '../../errors/gatewayErrors';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/coreLines';
import '../../i18n/entries/mcp';
import type { UiLanguage } from '../../i18n/types';
import type { SidebarMcpServerItem } from './mcpApi';
import { enabledCount, type ServerSignIn, type SignInFacts } from './mcpServerState';

const USER_SOURCES = new Set(['user', 'workspace', 'custom', 'local']);

export type McpGroup = 'official' | 'user';

export function serverGroup(server: Pick<SidebarMcpServerItem, 'source'>): McpGroup {
  return USER_SOURCES.has(server.source.trim().toLowerCase()) ? 'user' : 'official';
}

/** The two sections: official servers pinned first, each part in reply order; user servers in reply order. */
export function serverSections<T extends Pick<SidebarMcpServerItem, 'source' | 'pinned'>>(servers: readonly T[]): Record<McpGroup, T[]> {
  const official = servers.filter((server) => serverGroup(server) === 'official');
  return {
    official: [...official.filter((server) => server.pinned), ...official.filter((server) => !server.pinned)],
    user: servers.filter((server) => serverGroup(server) === 'user'),
  };
}

const TRANSPORT_LABELS: Record<string, string> = { streamable_http: 'Streamable HTTP', stdio: 'STDIO' };

export function transportLabel(server: Pick<SidebarMcpServerItem, 'transport' | 'launcher'>, lang: UiLanguage): string {
  if (server.transport === 'streamable_http') return TRANSPORT_LABELS.streamable_http;
  if (server.transport !== 'stdio') return server.transport;
  if (server.launcher === 'npx') return 'STDIO · NPX';
  if (server.launcher === 'command') return `STDIO · ${t('mcp.transport.command', lang)}`;
  return 'STDIO';
}

const cleaned = (text: string | null | undefined) => {
  const trimmed = (text ?? '').trim();
  return trimmed === '-' || trimmed === '—' ? '' : trimmed;
};

function isGeneric(description: string, transport: string): boolean {
  if (!description) return true;
  const lower = description.toLowerCase();
  const label = TRANSPORT_LABELS[transport];
  const names = label ? [transport, label] : [transport];
  return names.some((name) => lower === `${name} transport`.toLowerCase() || lower === `${name} server`.toLowerCase());
}

const firstLine = (text: string) => text.split(/\r?\n/).map((line) => line.trim()).find(Boolean) ?? '';

/** The card's description line and its tooltip, prefixed with "Feature: "; "-" when there is nothing to show. */
export function describeServer(server: Pick<SidebarMcpServerItem, 'description' | 'transport' | 'tools'>, lang: UiLanguage): {
  line: string;
  tooltip: string;
} {
  const own = cleaned(server.description);
  let line: string;
  let tooltip: string;
  if (!isGeneric(own, server.transport)) {
    line = firstLine(own).replace(/^#{1,6}\s*/, '');
    tooltip = own;
  } else {
    const texts: string[] = [];
    for (const tool of server.tools) {
      const text = cleaned(tool.description) || cleaned(tool.name);
      if (text && !texts.includes(text)) texts.push(text);
      if (texts.length === 2) break;
    }
    line = texts.map(firstLine).join(lang === 'en' ? ', ' : '、');
    tooltip = texts.join('\n\n');
  }
  if (!line) return { line: '-', tooltip: '' };
  const prefix = t('mcp.feature', lang);
  const prefixed = (text: string) => (text.startsWith(prefix) ? text : prefix + text);
  return { line: prefixed(line), tooltip: prefixed(tooltip) };
}

export function statusText(status: string, lang: UiLanguage): string {
  if (status === 'active') return t('mcp.status.active', lang);
  if (status === 'disabled') return t('mcp.status.disabled', lang);
  if (status === 'partial') return t('mcp.status.partial', lang);
  return t('mcp.status.other', lang, { status });
}

/** "Last checked: " with the time's fractional seconds and zone designator removed. */
export function lastCheckedText(at: string, lang: UiLanguage): string {
  const time = at.trim().replace(/(Z|[+-]\d{2}(?::?\d{2})?)$/i, '').replace(/\.\d+$/, '');
  return t('mcp.lastChecked', lang, { time });
}

// The core's codes that name a server and nothing else: the code stays for
// callers that rely on it (the model reads it as it is); the drawer says it in words.
const NAMED_CODES: [RegExp, string][] = [
  [/MCP_SERVER_ALREADY_EXISTS: '([^']*)'/, 'mcp.error.alreadyExists'],
  [/MCP_SERVER_NOT_FOUND: '([^']*)'/, 'mcp.error.notFound'],
  [/MCP_PROBE_TIMEOUT: '([^']*)'/, 'mcp.error.probeTimeout'],
];

/** A server's last error, or an action's failure, as the user reads it. */
export function lastErrorText(error: string, lang: UiLanguage): string {
  const gateway = gatewayErrorMessage(error, lang);
  if (gateway) return gateway;
  if (extractGatewayErrorCode(error) !== null) return error;
  if (error.includes('MCP_AUTH_REQUIRED')) return t('mcp.error.authRequired', lang);
  for (const [code, key] of NAMED_CODES) {
    const named = code.exec(error);
    if (named) return t(key, lang, { name: named[1] });
  }
  if (error.toLowerCase().includes('initialize response missing result')) return t('mcp.error.missingResult', lang);
  return wordedCoreLine(error, lang);
}

/** The mapped text when mapping changed it or in English; otherwise the action's fallback. */
export function actionFailureText(error: unknown, lang: UiLanguage, fallbackKey: string): string {
  const message = failureText(error).trim();
  if (!message) return t(fallbackKey, lang);
  const mapped = lastErrorText(message, lang);
  return mapped !== message || lang === 'en' ? mapped : t(fallbackKey, lang);
}

/** "Enabled <enabled>/<total>" over the server list, shared by the entry and the drawer's subtitle. */
export function enabledSummary(servers: readonly SignInFacts[], signIn: ServerSignIn, lang: UiLanguage): string {
  return t('drawers.summary.enabled', lang, { active: enabledCount(servers, signIn), total: servers.length });
}

