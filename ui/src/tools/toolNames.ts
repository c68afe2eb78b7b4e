/** Trimmed, without a trailing "__<digits>", lower case; the maker's fetch is the patent fetch. */
export function normalizeToolName(name: string | null | undefined): string {
  const base = (name ?? '').trim().replace(/__\d+$/, '').toLowerCase();
  return base === 'quillop_fetch' ? 'patent_fetch' : base;
}

export interface McpAlias {
  server: string;
  tool: string;
}

/** "mcp_<server>__<tool>" (any case), or null when the name is no MCP alias. */
export function parseMcpAlias(name: string | null | undefined): McpAlias | null {
  const raw = (name ?? '').trim();
  if (!raw.toLowerCase().startsWith('mcp_')) return null;
  const rest = raw.slice(4);
  const split = rest.indexOf('__');
  if (split <= 0) return null;
  const tool = rest.slice(split + 2).replace(/__\d+$/, '');
  return tool ? { server: rest.slice(0, split), tool } : null;
}

/** "create_page__2" gives "Create Page"; one-letter words are upper-cased, all-capital words kept. */
export function humanizeToolName(name: string): string {
  return name
    .replace(/__\d+$/, '')
    .split(/[_-]+/)
    .filter(Boolean)
    .map((word) => {
      if (word.length === 1) return word.toUpperCase();
      if (word === word.toUpperCase()) return word;
      return word[0].toUpperCase() + word.slice(1);
    })
    .join(' ');
}

const SEMANTIC_NAMES = ['quillop_search', 'patent_fetch', 'web_search'];
const BEHAVIOURAL_NAMES = [...SEMANTIC_NAMES, 'files', 'images'];

export interface ToolNameFacts {
  toolName?: string | null;
  mcpOriginalName?: string | null;
}

export function semanticToolName(facts: ToolNameFacts): string | null {
  const normalized = normalizeToolName(facts.toolName);
  if (SEMANTIC_NAMES.includes(normalized)) return normalized;
  const mcpTool = facts.mcpOriginalName || parseMcpAlias(facts.toolName)?.tool;
  return normalizeToolName(mcpTool) === 'patent_fetch' ? 'patent_fetch' : null;
}

export function behavioralToolName(facts: ToolNameFacts): string | null {
  const candidates = [facts.toolName, facts.mcpOriginalName, parseMcpAlias(facts.toolName)?.tool];
  for (const candidate of candidates) {
    const normalized = normalizeToolName(candidate);
    if (candidate && BEHAVIOURAL_NAMES.includes(normalized)) return normalized;
  }
  return null;
}
