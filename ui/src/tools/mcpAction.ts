import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { chipColon } from '../i18n/catalogue';
import { cut } from '../text/cut';
import { asRecord, textField, type Json } from './toolEntry';

export type FactTone = 'default' | 'info' | 'success' | 'danger';

export interface McpActionFact {
  label: string;
  value: string;
  tone: FactTone;
}

export interface McpActionSummary {
  primary: string;
  chips: string[];
  quickFacts: McpActionFact[];
  inputSectionTitle: string;
  resultSectionTitle: string;
}

const PRIMARY: Record<string, string> = {
  install: 'install', enable: 'enable', disable: 'disable', delete: 'delete',
};
const RESULT_TITLES: Record<string, string> = {
  install: 'install', refresh: 'refresh', enable: 'status', disable: 'status', delete: 'delete', list_servers: 'list',
};
const STATUS: Record<string, [string, FactTone]> = {
  active: ['enabled', 'success'], disabled: ['disabled', 'danger'], rejected: ['rejected', 'danger'], partial: ['partial', 'info'],
};

export function mcpActionOf(args: Json, result: Json): string {
  return (textField(args, 'action') || textField(result, 'action')).toLowerCase();
}

export function mcpServerNameOf(args: Json, result: Json, action: string): string {
  if (action === 'list_servers') return '';
  return textField(asRecord(result.server), 'name') || textField(result, 'deleted_name') || textField(args, 'name');
}

export function mcpPrimaryText(args: Json, result: Json, lang: UiLanguage): string {
  const action = mcpActionOf(args, result);
  const name = mcpServerNameOf(args, result, action);
  const withName = (key: string) => (name ? `${t(key, lang)} ${name}` : t(key, lang));
  if (action in PRIMARY) return withName(`tools.mcp.primary.${PRIMARY[action]}`);
  if (action === 'refresh') return name ? withName('tools.mcp.primary.refresh') : t('tools.mcp.primary.refreshAll', lang);
  if (action === 'list_servers') return t('tools.mcp.primary.list', lang);
  return t('tools.mcp.primary.other', lang);
}

/** The summary of a call of the built-in "mcp" tool. */
export function buildMcpActionSummary(argsValue: unknown, resultValue: unknown, lang: UiLanguage): McpActionSummary {
  const args = asRecord(argsValue);
  const result = asRecord(resultValue);
  const action = mcpActionOf(args, result);
  const name = mcpServerNameOf(args, result, action);
  const facts: McpActionFact[] = [];
  const add = (labelKey: string, value: string, tone: FactTone = 'info') => {
    const label = t(labelKey, lang);
    if (value !== '' && !facts.some((fact) => fact.label === label)) facts.push({ label, value, tone });
  };
  if (action !== 'list_servers' && name) add('tools.mcp.fact.server', cut(name, 28));
  const server = asRecord(result.server);
  const targeted = !!name && action !== 'list_servers';
  if (!targeted) {
    const servers = Array.isArray(result.servers) ? result.servers.map(asRecord) : [];
    if (Array.isArray(result.servers)) {
      add('tools.mcp.fact.servers', String(servers.length));
      add('tools.mcp.fact.enabled', String(servers.filter((s) => s.enabled === true || textField(s, 'status') === 'active').length), 'success');
      add('tools.mcp.fact.tools', String(servers.reduce((sum, s) => sum + (typeof s.tool_count === 'number' ? s.tool_count : 0), 0)));
    }
  } else {
    const transport = textField(server, 'transport');
    const transportLabels: Record<string, string> = { streamable_http: 'Streamable HTTP', stdio: 'STDIO' };
    add('tools.mcp.fact.transport', transportLabels[transport] ?? transport);
    const launcher = textField(server, 'launcher');
    add('tools.mcp.fact.launcher', launcher === 'npx' ? 'NPX' : launcher === 'command' ? t('tools.mcp.value.command', lang) : launcher);
    if (typeof server.tool_count === 'number') add('tools.mcp.fact.tools', String(server.tool_count));
    const status = textField(server, 'status') || textField(result, 'status');
    if (status in STATUS) add('tools.mcp.fact.status', t(`tools.mcp.status.${STATUS[status][0]}`, lang), STATUS[status][1]);
    else add('tools.mcp.fact.status', status);
  }
  const timing = textField(result, 'activation_timing') || textField(server, 'activation_timing');
  add('tools.mcp.fact.activation', timing === 'next_turn' ? t('tools.mcp.value.nextTurn', lang) : timing);
  const shown = facts.slice(0, 6);
  return {
    primary: mcpPrimaryText(args, result, lang),
    chips: shown.map((fact) => `${fact.label}${chipColon(lang)}${fact.value}`),
    quickFacts: shown.slice(0, 5),
    inputSectionTitle: t('tools.mcp.section.input', lang),
    resultSectionTitle: t(action in RESULT_TITLES ? `tools.mcp.section.${RESULT_TITLES[action]}` : 'tools.mcp.section.other', lang),
  };
}

const ACTION_VALUES = ['install', 'refresh', 'enable', 'disable', 'delete', 'list'];
const VALUE_KEYS = ['action', 'transport', 'launcher', 'status', 'activation_timing'];

function valueLabel(key: string, value: string, lang: UiLanguage): string {
  const lower = value.toLowerCase();
  if (key === 'action') {
    const action = lower === 'list_servers' ? 'list' : lower;
    return ACTION_VALUES.includes(action) ? t(`tools.mcp.action.${action}`, lang) : value;
  }
  if (key === 'transport') return lower === 'streamable_http' ? 'Streamable HTTP' : lower === 'stdio' ? 'STDIO' : value;
  if (key === 'launcher') return lower === 'npx' ? 'NPX' : lower === 'command' ? t('tools.mcp.value.command', lang) : value;
  if (key === 'status') return lower in STATUS ? t(`tools.mcp.status.${STATUS[lower][0]}`, lang) : value;
  return lower === 'next_turn' ? t('tools.mcp.value.nextTurn', lang) : value;
}

/** The value with its MCP action words replaced by their labels, through objects and arrays. */
export function localizeMcpActionValues(value: unknown, lang: UiLanguage): unknown {
  if (Array.isArray(value)) return value.map((item) => localizeMcpActionValues(item, lang));
  if (!value || typeof value !== 'object') return value;
  const out: Json = {};
  for (const [key, item] of Object.entries(value as Json)) {
    if (VALUE_KEYS.includes(key) && typeof item === 'string') out[key] = valueLabel(key, item, lang);
    else if (key === 'enabled' && typeof item === 'boolean') out[key] = t(item ? 'tools.mcp.status.enabled' : 'tools.mcp.status.disabled', lang);
    else out[key] = localizeMcpActionValues(item, lang);
  }
  return out;
}
