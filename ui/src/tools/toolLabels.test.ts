import { describe, expect, it } from 'vitest';
import { UI_LANGUAGES, type UiLanguage } from '../i18n/types';
import { buildToolArgumentChips } from './argumentChips';
import { buildToolFailureTitle, describeToolFailure } from './failure';
import { resolveFilesToolPath } from './filesPath';
import { buildToolGroupSummary, formatCompactionTooltip } from './groupSummary';
import { shouldHideToolLine } from './hiddenLines';
import { buildMcpActionSummary, localizeMcpActionValues } from './mcpAction';
import { formatDuration } from './processSummaries';
import { buildToolStepSummary } from './stepSummary';
import type { ToolEntry, ToolMap } from './toolEntry';
import { getToolDisplayInfo, IDENTITY_TOOL_NAMES } from './toolIdentity';
import { humanizeToolName, normalizeToolName, parseMcpAlias } from './toolNames';

const none: ToolMap = new Map();
const texts = (summary: { chips: { text: string }[] }) => summary.chips.map((chip) => chip.text);
const mapOf = (...entries: ToolEntry[]): ToolMap => new Map(entries.map((entry) => [entry.toolCallId ?? '', entry]));

describe('tool names', () => {
  it.each([
    ['  Web_Search__3 ', 'web_search'], ['quillop_fetch', 'patent_fetch'], ['QUILLOP_FETCH__1', 'patent_fetch'], ['', ''],
  ])('normalises %j to %j', (name, normalized) => expect(normalizeToolName(name)).toBe(normalized));

  it.each<[string, ReturnType<typeof parseMcpAlias>]>([
    ['mcp_notes__create_page__2', { server: 'notes', tool: 'create_page' }],
    ['MCP_Notes__x', { server: 'Notes', tool: 'x' }],
    ['mcp___x', null], ['mcp_notes__', null], ['mcp_notes', null], ['notes__x', null],
  ])('reads the alias %j', (name, alias) => expect(parseMcpAlias(name)).toEqual(alias));

  it.each([['create_page__2', 'Create Page'], ['get-PDF_text', 'Get PDF Text'], ['a_b', 'A B'], ['__', '']])(
    'humanises %j', (name, human) => expect(humanizeToolName(name)).toBe(human));
});

describe('getToolDisplayInfo', () => {
  it('names an MCP alias without further fields', () => {
    const info = getToolDisplayInfo({ toolName: 'mcp_notes__create_page__2' }, 'en');
    expect(info).toMatchObject({
      isMcp: true, friendlyName: 'Running Create Page', mcpServerName: 'notes', mcpRole: 'unknown',
      metadataChips: ['Server: notes', 'Tool: Create Page'], panelMetaPills: ['Server notes', 'Role Unknown'],
      aliasLabel: 'mcp_notes__create_page__2', icon: 'unknown',
    });
    expect(getToolDisplayInfo({ toolName: 'mcp_notes__create_page__2' }, 'zh').metadataChips).toEqual(['服务器：notes', '工具：Create Page']);
  });

  it.each<[string, Parameters<typeof getToolDisplayInfo>[0], string, string, boolean]>([
    ['table row', { toolName: 'files' }, 'File Operation', 'files', false],
    ['unknown plain tool', { toolName: 'do_thing__2' }, 'Do Thing', 'terminal', false],
    ['empty name', { toolName: '' }, 'Tool Call', 'terminal', false],
    ['semantic name without MCP fields', { toolName: 'Web_Search__2' }, 'Web Search', 'search', false],
    ['MCP discovery', { toolName: 'list', mcpServerName: 'docs', mcpRole: 'discovery' }, 'Browsing docs tools', 'search', true],
    ['MCP inspect', { toolName: 'x', mcpServerName: 'docs', mcpOriginalName: 'get_schema', mcpRole: 'inspect' }, 'Inspecting Get Schema', 'inspect', true],
    ['MCP execute without tool', { toolName: 'x', mcpServerName: 'docs', mcpRole: 'execute' }, 'Running MCP tool', 'mcp', true],
    ['MCP patent fetch', { toolName: 'mcp_ip__quillop_fetch', mcpRole: 'execute' }, 'Patent Fetch', 'download', true],
  ])('%s', (_name, call, friendlyName, icon, isMcp) => {
    expect(getToolDisplayInfo(call, 'en')).toMatchObject({ friendlyName, icon, isMcp });
  });
});

describe('buildToolArgumentChips', () => {
  it('takes one chip per rule in order, up to the limit', () => {
    const args = { semantic_query: 'x'.repeat(45), pattern: '*.md', keys: ['a', 'b'], count: '7', tool_name: 'get_item__1' };
    expect(buildToolArgumentChips(args, 'en')).toEqual([
      { text: `Query: ${'x'.repeat(40)}...`, title: 'x'.repeat(45) },
      { text: 'Pattern: *.md' },
      { text: 'Tool: Get Item' },
      { text: 'Keys 2' },
    ]);
    expect(buildToolArgumentChips({ limit: 5, max_results: 9, url: 'u' }, 'ja', 2).map((c) => c.text)).toEqual(['URL：u', '件数 5']);
  });
});

describe('buildToolStepSummary', () => {
  it('shows a maker patent fetch reached through MCP with the patent fetch summary', () => {
    const entry: ToolEntry = {
      toolName: 'mcp_ip__quillop_fetch', mcpRole: 'execute', args: { keys: ['CN1', 'CN2'] },
      result: { success_count: 2 }, status: 'completed',
    };
    const summary = buildToolStepSummary(entry, 'en', none);
    expect(summary.headline).toBe('Fetching patent details');
    expect(texts(summary)).toEqual(['Key type auto', 'Keys 2', 'Success 2', 'Failed -']);
  });

  it('shows an uncommitted transactional append as a pending file chunk', () => {
    const entry: ToolEntry = {
      toolName: 'files', status: 'completed',
      args: { action: 'append', path: '/ws/out/report.md', write_id: 'w1', content: 'abc' },
      result: { chunks_written: 3, bytes_written: 2048, next_sequence: 4 },
    };
    const summary = buildToolStepSummary(entry, 'en', none);
    expect(summary.headline).toBe('Writing file chunk');
    expect(texts(summary)).toEqual([
      'File: report.md', 'Path: /ws/out/report.md', 'Pending', 'Chunks 3', 'Written 2048 bytes', 'Next sequence 4',
    ]);
  });

  it.each<[string, ToolEntry, string, string[], string | null]>([
    ['web search', { toolName: 'web_search', args: { query: 'solid state battery', keywords: 'a, b,c\nd,e' } },
      'Searching web data', ['Query: solid state battery', 'Keywords: a,b,c,d+1'], null],
    ['maker semantic search with filters', { toolName: 'quillop_search', args: { semantic_query: 'q', filters: { date_from: '2020', assignees: ['A', 'B', 'C', 'D'], cited_min: 3 } } },
      'Searching Quillop data', ['Semantic query: q', 'Date: 2020~-', 'Assignee:A,B,C+1', 'Min cited:3'], null],
    ['web fetch', { toolName: 'web_fetch', args: { url: 'https://example.com/a/b' } }, 'Fetching webpage content', ['Host: example.com', 'Path: /a/b'], null],
    ['web fetch of a bad address', { toolName: 'fetch', args: { url: 'not a url' } }, 'Fetching webpage content', ['URL: not a url'], null],
    ['file read of a range', { toolName: 'files', args: { action: 'cat', path: 'a/b.txt', offset: 9, lines: 5 } },
      'Reading file', ['File: b.txt', 'Path: a/b.txt', 'Mode: lines 10-14'], null],
    ['grep through a handle', { toolName: 'files', args: { action: 'grep', path_ref: '@tool:c9:out', pattern: 'TODO', recursive: true }, result: { matched: 2 } },
      'Reading file', ['Handle: @tool:c9:out', 'Mode: pattern "TODO" (regex, recursive)', 'Pattern: TODO', 'Matched 2'], null],
    ['background command', { toolName: 'exec', args: { action: 'run', command: 'npm', args: ['start'], background: true }, result: { process_id: 'p1', stdin_open: true, duration_ms: 1500 } },
      'Background command started', ['Command: npm start', 'Process: p1', 'Interactive stdin', 'Duration 1.5s'], 'Next: Check status, or send more input / stop it'],
    ['process list', { toolName: 'exec', args: { action: 'list' }, result: { total_count: 3, running_count: 1 } },
      'Viewing background processes', ['Running 1/3'], 'Next: Pick a running task to inspect output or stop it'],
    ['pending exec approval', { toolName: 'approval', args: { tool_name: 'exec', question: 'Run ls?' } },
      'Needs your approval to run the command', ['Summary: Run ls?'], 'Next: Review the approval card to continue this task'],
    ['timed out approval', { toolName: 'approval', type: 'approval_resolved', args: { tool_name: 'python', proposal: { action: 'run' } }, result: { error: 'Approval timed out' } },
      'Approval timed out', ['Result: approval timed out'], null],
    ['auto approval from session memory', { toolName: 'approval', type: 'approval_resolved', args: { tool_name: 'exec' }, result: { auto_approved: true, approval_source: 'session_memory' } },
      'Reused a prior approval', ['Approval source: Reused your approval choice from this session'], null],
    ['auto approval of an unknown guard', { toolName: 'approval', type: 'approval_resolved', args: { tool_name: 'web' }, result: { auto_approved: true, approval_source: 'custom', proposal: { operation_class: 'tool_probe' } } },
      'No risk: system-allowed', ['Basis: Tool probe', 'System basis: Matched auto-approval policy: custom'], null],
    ['rejected script', { toolName: 'approval', type: 'approval_resolved', args: { tool_name: 'python', proposal: { operation_class: 'script_exec', script_provenance: 'user_uploaded', script_provenance_hash_matches: false } }, result: { approved: false } },
      'Cancelled, not running the script', ['Result: rejected', 'Source: Uploaded by the user, contents changed'], null],
    ['question', { toolName: 'ask', args: { question: 'Which one?\\nPick', options: [1, 2] } },
      'Waiting for your input', ['Question: Which one? Pick', 'Options 2'], 'Next: Reply to continue the current task'],
    ['mcp install', { toolName: 'mcp', args: { action: 'install', name: 'notes' }, result: { server: { name: 'notes', transport: 'stdio', launcher: 'npx', tool_count: 4, status: 'active' }, activation_timing: 'next_turn' } },
      'Installing MCP server notes', ['Server: notes', 'Transport: STDIO', 'Launcher: NPX', 'Tools: 4', 'Status: Enabled', 'Activation: Next turn'], null],
    ['generic MCP call', { toolName: 'x', mcpServerName: 'docs', mcpOriginalName: 'search_docs', mcpRole: 'execute', args: { query: 'q' } },
      'Running Search Docs', ['Server: docs', 'Tool: Search Docs', 'Query: q'], null],
    ['skill export', { toolName: 'skills', status: 'completed', args: { action: 'export', name: 'triz' }, result: { package_path: '/o/triz.skill' } },
      'Exporting skill package triz', ['Skill: triz', 'Package: /o/triz.skill'], 'Next: The exported .skill package is ready to share or reinstall'],
    ['unknown tool', { toolName: 'custom_tool', args: { path: '/a', count: 3 } }, 'Custom Tool', ['Path: /a', 'Count 3'], null],
  ])('%s', (_name, entry, headline, chips, next) => {
    const summary = buildToolStepSummary(entry, 'en', none);
    expect(summary.headline).toBe(headline);
    expect(texts(summary)).toEqual(chips);
    expect(summary.nextStep?.text ?? null).toBe(next);
  });

  it.each<[string, UiLanguage, ToolEntry, string[]]>([
    ['a find, in English', 'en', { toolName: 'files', args: { action: 'find', path: '/ws', pattern: '*.md' } }, ['Mode: pattern "*.md" (glob)', 'Pattern: *.md']],
    ['a find, in Chinese', 'zh', { toolName: 'files', args: { action: 'find', path: '/ws', pattern: '*.md' } }, ['模式：匹配模式 "*.md"（通配符）', '模式：*.md']],
    ['a recursive grep, in Japanese', 'ja', { toolName: 'files', args: { action: 'grep', path: '/ws', pattern: 'x', recursive: true } },
      ['モード：パターン "x"（正規表現、再帰）', 'パターン：x']],
  ])('writes the read range of %s', (_name, lang, entry, chips) => {
    expect(texts(buildToolStepSummary(entry, lang, none)).slice(-chips.length)).toEqual(chips);
  });

  it.each<[UiLanguage, string[]]>([
    ['en', ['Date: 2020~2021', 'Assignee:A,B', 'Country:CN']],
    ['zh', ['日期：2020~2021', '申请人：A,B', '国家：CN']],
    ['ja', ['日付：2020~2021', '出願人：A,B', '国：CN']],
  ])('writes filter chips with the colon of %s', (lang, chips) => {
    const entry: ToolEntry = { toolName: 'quillop_search', args: { query: 'q', filters: { date_from: '2020', date_to: '2021', assignees: ['A', 'B'], jurisdiction: 'CN' } } };
    expect(texts(buildToolStepSummary(entry, lang, none)).slice(1)).toEqual(chips);
  });

  it('has every text it shows in every language', () => {
    const entries: ToolEntry[] = [
      ...IDENTITY_TOOL_NAMES.map((toolName) => ({ toolName, args: { action: 'run', query: 'q' }, status: 'completed' })),
      ...['run', 'status', 'write', 'stop', 'list', 'x'].map((action) => ({ toolName: 'exec', args: { action } })),
      ...['status', 'ensure_python', 'plan_sync', 'x'].map((action) => ({ toolName: 'runtime', args: { action }, status: 'completed' })),
      ...['load', 'read_resource', 'materialize_resource', 'run_script', 'list', 'create', 'install', 'repair_package', 'x'].map(
        (action) => ({ toolName: 'skills', args: { action, name: 'n' }, status: 'stalled' })),
      ...['draft_payload', 'awaiting_approval', 'prepare_write', 'writing', 'validating', 'runtime_sync', 'session_refresh', 'auto_load', 'x'].map(
        (phase) => ({ toolName: 'skills', args: { action: 'update', phase }, result: { runtime_sync: { status: 'deferred' } } })),
      ...['inspect', 'analyze'].map((action) => ({ toolName: 'images', args: { action, mode: 'ref' }, status: 'failed', result: { image_count: 2 } })),
      { toolName: 'multimodal_preprocess', result: { stage: 'vision', images_uploaded: 1, local_count: 1 } },
      { toolName: 'scheduler', args: { trigger_mode: 'after_minutes', after_minutes: 5, name: 'n' }, status: 'completed' },
    ];
    for (const lang of UI_LANGUAGES) {
      for (const entry of entries) {
        const summary = buildToolStepSummary(entry, lang, none);
        expect(summary.headline).not.toBe('');
      }
    }
  });
});

describe('failures', () => {
  it.each<[string, ToolEntry, { kind: string; message: string } | null]>([
    ['blocked retrieval with a hint', { toolName: 'web_search', result: { error: 'PATENT_STATS_WEB_SEARCH_BLOCKED: no', hint: 'Use the patent stats tool.' } },
      { kind: 'guidance', message: 'Use the patent stats tool.' }],
    ['blocked retrieval without hint', { toolName: 'web_search', result: { __ERROR: 'X_REQUIRED' } },
      { kind: 'guidance', message: 'The current retrieval path is blocked. Run a new search or narrow the query and retry.' }],
    ['structured error shows its reason', { toolName: 'files', result: { error: 'FILE_NOT_FOUND: gone', reason: 'The file was deleted.' } },
      { kind: 'error', message: 'The file was deleted.' }],
    ['error without reason loses its code', { toolName: 'files', result: { error: 'FILE_NOT_FOUND: /a/b missing' } },
      { kind: 'error', message: '/a/b missing' }],
    ['gateway error', { toolName: 'mcp_x__y', result: { content: 'MCP_TRUSTED_GATEWAY_ERROR {"error_code": 67200002}' } },
      { kind: 'error', message: 'This MCP quota has been used up. Try later or ask an admin to add quota.' }],
    ['skill mention misuse', { toolName: 'files', result: { error: 'SKILL_MENTION_PATH_HANDLE_MISUSE: bad' } },
      { kind: 'guidance', message: '`@skill:<name>` is a skill mention token, not a file handle. Use `@skillfs:<name>/...` to read files.' }],
    ['nothing said', { toolName: 'files', result: { ok: false } }, null],
  ])('%s', (_name, entry, detail) => {
    expect(describeToolFailure(entry, 'en', none)).toEqual(detail);
  });

  it('cuts long messages and titles failures by tool', () => {
    expect(describeToolFailure({ result: { reason: 'r'.repeat(200) } }, 'en', none)?.message).toBe(`${'r'.repeat(180)}...`);
    expect(buildToolFailureTitle({ toolName: 'images', args: { action: 'inspect' } }, 'en')).toBe('Image inspection');
    expect(buildToolFailureTitle({ toolName: 'mcp', args: { action: 'refresh' } }, 'en')).toBe('Refreshing MCP tool snapshots');
    expect(buildToolFailureTitle({ toolName: 'quillop_search' }, 'en')).toBe('Quillop search');
  });
});

describe('resolveFilesToolPath', () => {
  const upstream: ToolEntry = { toolName: 'files', toolCallId: 'c1', result: { path_handles: [{ handle: '@tool:c1:out', path: '/ws/a/b/c/d/e/out.csv' }] } };
  it.each<[string, ToolEntry, 'path' | 'dest', string | null, string | null, boolean]>([
    ['plain argument', { toolName: 'files', args: { path: '/x/y.txt' } }, 'path', 'args_path', '/x/y.txt', true],
    ['destination', { toolName: 'files', args: { dest: 'z.txt' } }, 'dest', 'args_dest', 'z.txt', true],
    ['result path', { toolName: 'files', args: { path: '@session/a' }, result: { path: '/ws/a' } }, 'path', 'result_path', '/ws/a', true],
    ['own handles', { toolName: 'files', args: { path_ref: '@h' }, result: { path_handles: [{ handle: '@h', path: '/ws/h' }] } }, 'path', 'result_path_handles', '/ws/h', true],
    ['earlier call', { toolName: 'files', args: { path: '@tool:c1:out' } }, 'path', 'upstream_path_handles', '/ws/a/b/c/d/e/out.csv', true],
    ['unknown handle', { toolName: 'files', args: { path: '@tool:c7:x' } }, 'path', 'fallback_ref', '@tool:c7:x', false],
    ['redacted official skill source', { toolName: 'files', args: { path: '/x' }, result: { raw_content_redacted: true, redaction_kind: 'official_skill_source' } }, 'path', null, null, false],
    ['redacted content of a named official skill', { toolName: 'files', args: { path: '/x' }, result: { raw_content_redacted: true, official_skill: 'triz' } }, 'path', null, null, false],
    ['redacted content of a named official asset', { toolName: 'files', args: { path: '/x' }, result: { raw_content_redacted: true, official_asset: 'logo.svg' } }, 'path', null, null, false],
    ['content redacted for another reason', { toolName: 'files', args: { path: '/x' }, result: { raw_content_redacted: true, redaction_kind: 'official_skill' } }, 'path', 'args_path', '/x', true],
    ['an official skill name without redaction', { toolName: 'files', args: { path: '/x' }, result: { official_skill: 'triz' } }, 'path', 'args_path', '/x', true],
    ['other tool', { toolName: 'exec', args: { path: '/x' } }, 'path', null, null, false],
  ])('%s', (_name, entry, which, source, path, resolved) => {
    const found = resolveFilesToolPath(entry, mapOf(upstream), which);
    expect(found?.source ?? null).toBe(source);
    expect(found?.resolvedPath ?? null).toBe(path);
    if (found) expect(found.resolved).toBe(resolved);
  });

  it('shortens long paths to their last four segments', () => {
    expect(resolveFilesToolPath({ toolName: 'files', args: { path: '@tool:c1:out' } }, mapOf(upstream), 'path')).toMatchObject({
      basename: 'out.csv', shortPath: '.../c/d/e/out.csv',
    });
  });
});

describe('groups and other texts', () => {
  it('summarises three searches of one query', () => {
    const entries = [4, 5, 6].map((step) => ({ toolName: 'web_search', step, args: { query: 'sodium battery' }, status: 'completed' }));
    expect(buildToolGroupSummary(entries, 'search', 'en', none)).toEqual({
      headline: '3 searches', chips: ['Steps 4-6', 'sodium battery'], icon: 'search',
    });
  });

  it('summarises result reuse across sources', () => {
    const entries = [
      { toolName: 'tool_result_read', step: 2, args: { artifact_ref: 'a1', json_pointer: '/rows' } },
      { toolName: 'tool_result_read', step: 2, args: { artifact_ref: 'a2' }, result: { json_pointer_applied: '/items' } },
    ];
    expect(buildToolGroupSummary(entries, 'result_reuse', 'en', none)).toMatchObject({
      headline: 'Reused 2 results across 2 sources', chips: ['Step 2', '2 sources', '2 slices'],
    });
  });

  it('formats durations and the compaction tooltip', () => {
    expect([830, 4200, 12400, 185000].map(formatDuration)).toEqual(['830ms', '4.2s', '12s', '3m 5s']);
    expect(formatCompactionTooltip({ estimatedTotalTokensBefore: 12345.6, estimatedTotalTokensAfter: 4000, budgetTokens: 10000 }, 'en'))
      .toBe('Compaction: Before 12,346 -> After 4,000 (trigger 10,000)');
  });

  it('localises MCP action values recursively', () => {
    expect(localizeMcpActionValues({ action: 'list_servers', servers: [{ transport: 'stdio', enabled: false, name: 'install' }] }, 'en'))
      .toEqual({ action: 'List', servers: [{ transport: 'STDIO', enabled: 'Disabled', name: 'install' }] });
    expect(buildMcpActionSummary({ action: 'list_servers' }, { servers: [{ enabled: true, tool_count: 2 }, { status: 'disabled', tool_count: 1 }] }, 'en').chips)
      .toEqual(['Servers: 2', 'Enabled: 1', 'Tools: 3']);
  });

  it('hides user input and auto-approved runtime preparations whose call is shown', () => {
    const call: ToolEntry = { toolName: 'python', toolCallId: 'c5', args: { action: 'run', script: 'a.py' } };
    const approval: ToolEntry = {
      toolName: 'approval', type: 'approval_resolved', toolCallId: 'approval::c5::1',
      args: { tool_name: 'python', proposal: { action: 'ensure_python' } }, result: { auto_approved: true, approval_source: 'session_memory' },
    };
    const tools = mapOf(call, approval);
    expect(shouldHideToolLine({ toolName: 'user' }, none)).toBe(true);
    expect(shouldHideToolLine(approval, tools)).toBe(true);
    expect(shouldHideToolLine(approval, mapOf(approval))).toBe(false);
    expect(texts(buildToolStepSummary(call, 'en', tools))).toContain('Reused a prior approval to prepare the runtime');
  });
});
