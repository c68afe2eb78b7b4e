import { describe, expect, it } from 'vitest';
import type { ToolEntry } from '../toolEntry';
import { quoteArgument } from './commandPreview';
import { resultErrorText } from './errorText';
import { fieldLabel } from './fieldLabels';
import { buildToolResultPanelModel } from './panelModel';
import { formatFileSize } from './quickFacts';
import { cleanResultForDisplay } from './resultCleaning';
import { foldedSummary, isLargeValue, rawResultJson } from './valueView';

const model = (entry: ToolEntry, lang: 'en' | 'zh' | 'ja' = 'en') =>
  buildToolResultPanelModel({ type: 'tool', toolCallId: 'c1', ...entry }, { tools: new Map(), lang });
const facts = (entry: ToolEntry) => model(entry).quickFacts.map((f) => `${f.label}=${f.value}/${f.tone}`);

describe('the panel of a call in each state', () => {
  it.each<[string, ToolEntry, string, string]>([
    ['a running call', { toolName: 'bash', status: 'running', args: { command: 'ls' } }, 'Working...', 'working'],
    ['a finished call without result', { toolName: 'bash', status: 'completed', args: { command: 'ls' } }, 'Done', 'empty'],
    ['a partial result', { toolName: 'download', status: 'completed', result: { status: 'partial', downloaded: 1 } }, 'Partial', 'ready'],
    ['an error result of a call that did not fail', { toolName: 'download', status: 'completed', result: { status: 'error' } }, 'Result Failed', 'ready'],
    ['a failed call', { toolName: 'download', status: 'failed', result: { status: 'error', error: 'boom' } }, 'Failed', 'ready'],
    ['a call the stop ended', { toolName: 'bash', status: 'stopped' }, 'Stopped', 'empty'],
  ])('%s', (_name, entry, chip, body) => {
    const shown = model(entry);
    expect(shown.statusChip.label).toBe(chip);
    expect(shown.resultSection.bodyState).toBe(body);
  });

  it('shows the arguments of a running call and keeps its result section waiting', () => {
    const shown = model({ toolName: 'bash', status: 'running', args: { command: 'ls -la' } });
    expect(shown.inputSection).toMatchObject({ visible: true, title: 'Command details', argumentEntryCount: 1 });
    expect(shown.resultSection.title).toBe('Output');
    expect(shown.rawJson.visible).toBe(false);
  });

  it('summarises a failed call with its decoded error text', () => {
    const shown = model({ toolName: 'python', status: 'failed', result: { error: { message: 'line 1\\nline 2' } } });
    expect(shown.resultSection.errorSummary).toBe('line 1\nline 2');
    expect(facts({ toolName: 'python', status: 'failed', step: 2, result: { stderr: 'Traceback (most recent call last): x' } }))
      .toEqual(['Step=2/default', 'Error=Traceback (most recent call .../danger']);
  });
});

describe('the input section', () => {
  it('writes a files write of a web page as a command with a character count for the content', () => {
    const shown = model({
      toolName: 'files', status: 'completed',
      args: { action: 'write', path_ref: '@session/site/index.html', content: '<h1>Hi</h1>\n', overwrite: true },
      result: { path: '/home/u/sessions/s/site/index.html', bytes_written: 12 },
    });
    expect(shown.inputSection.commandPreview).toBe('files write --path-ref @session/site/index.html --content <12 chars>');
    expect(shown.inputSection.commandPreviewLabel).toBe('Command preview');
    expect(shown.inputSection.rows.map((r) => r.label)).toEqual(['Action', 'Path handle', 'Content', 'Overwrite', 'Resolved path']);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['every flag in its order', { action: 'copy', type: 'f', recursive: false, dest: 'b', path: 'a', pattern: '*.md' },
      'files copy --path-ref a --dest-ref b --pattern "*.md" --recursive false --type f'],
    ['redacted content', { action: 'write', path_ref: 'x', content_redacted: true }, 'files write --path-ref x --content <redacted>'],
    ['content kept as a count only', { action: 'append', path_ref: 'x', content_redacted: true, content_chars: 40 }, 'files append --path-ref x --content <40 chars>'],
    ['content of another shape', { action: 'write', path_ref: 'x', content: { a: 1 } }, 'files write --path-ref x --content <provided>'],
  ])('writes %s', (_name, args, preview) => {
    expect(model({ toolName: 'files', status: 'completed', args }).inputSection.commandPreview).toBe(preview);
  });

  it.each([
    ['plain', 'notes/a_b-1.txt', 'notes/a_b-1.txt'],
    ['empty', '', '""'],
    ['spaces and quotes', 'my "big" file', '"my \\"big\\" file"'],
    ['a dollar sign', 'cost$5', '"cost\\$5"'],
    ['a backquote and backslash', 'a`b\\c', '"a\\`b\\\\c"'],
  ])('quotes a %s value', (_name, value, quoted) => {
    expect(quoteArgument(value)).toBe(quoted);
  });

  it.each(['enable_vector_search', 'Enable_Vector_Search', 'ENABLE_VECTOR_SEARCH'])("never shows the maker's search %s", (key) => {
    const shown = model({ toolName: 'quillop_search', status: 'completed', args: { query: 'solar cells', [key]: true } });
    expect(shown.inputSection.rows.map((r) => r.key)).toEqual(['query']);
    expect(shown.inputSection.title).toBe('Search inputs (query / keywords)');
  });

  it('drops the local and remote image lists and localises stage and mode', () => {
    const rows = model({ toolName: 'images', status: 'running', args: { action: 'analyze', mode: 'url', stage: 'upload', images_local: ['a'], images_remote: ['b'] } })
      .inputSection.rows;
    expect(rows.map((r) => [r.label, r.value])).toEqual([['Action', 'analyze'], ['Mode', 'URL'], ['Current stage', 'Uploading image']]);
  });

  it('lists the options of a question as lines', () => {
    const rows = model({ toolName: 'ask', status: 'completed', args: { options: [{ id: 'a', label: 'Lisbon' }, 'Porto'] } }).inputSection.rows;
    expect(rows[0].value).toBe('[a] Lisbon\n[2] Porto');
  });

  it.each<[string, string, string | undefined, 'en' | 'zh' | 'ja', string]>([
    ['a tool table', 'name', 'skills', 'en', 'Skill name'],
    ['the other tools table', 'path_ref', 'files', 'en', 'Path handle'],
    ['the general table, in spaces', 'Last Checked At', undefined, 'en', 'Last Checked'],
    ['the general table', 'bundle_dir', 'bash', 'ja', '検索結果フォルダー'],
    ['a capitalised key', 'row-count_total', 'bash', 'en', 'Row Count Total'],
    ['a raw key in Chinese', 'row_count', 'bash', 'zh', '字段 row_count'],
    ['a raw key in Japanese', 'row_count', undefined, 'ja', 'フィールド row_count'],
  ])('labels a field from %s', (_name, key, tool, lang, label) => {
    expect(fieldLabel(key, lang, tool)).toBe(label);
  });
});

describe('quick facts', () => {
  it('reads a scheduler call', () => {
    expect(facts({
      toolName: 'scheduler', status: 'completed',
      args: { trigger_mode: 'after_minutes', after_minutes: 15, name: 'Tea' },
      result: { status: 'created', task: { id: 'task-0123456789abcdefghijkl' } },
    })).toEqual(['Trigger=Delay trigger/info', 'Delay=In 15 min/info', 'Status=Created/success', 'Task ID=task-0123456789abcde.../default']);
  });

  it('reads the counts of a result or its summary, at most five and none twice', () => {
    const shown = facts({
      toolName: 'download', status: 'completed', step: 3,
      args: { url: 'https://example.org/a/b', query: 'x' },
      result: { result_summary: { total: 9, failed_count: 2 }, success_count: 7, downloaded: 7, items: [1, 2] },
    });
    expect(shown).toEqual(['Query=x/info', 'Host=example.org/info', 'Total=9/info', 'Success=7/success', 'Failed=2/danger']);
    expect(facts({ toolName: 'search', status: 'completed', result: { matched_total: 4, total: 9, failed: 0 } }))
      .toEqual(['Matched=4/info', 'Failed=0/info']);
    expect(facts({ toolName: 'search', status: 'completed', result: [1, 2, 3] })).toEqual(['Items=3/info']);
  });

  it.each([[0, '0 B'], [1023, '1023 B'], [1536, '1.5 KB'], [10 * 1024, '10 KB'], [5.25 * 1024 * 1024, '5.3 MB'], [3 * 1024 ** 4, '3072 GB']])(
    'writes %d bytes as %s', (bytes, text) => {
      expect(formatFileSize(bytes)).toBe(text);
    },
  );

  it('names the handle of a files call that did not resolve, else its short path', () => {
    expect(facts({ toolName: 'files', status: 'running', args: { action: 'read', path_ref: '@tool:zz:notes.md' } })[0]).toBe('Handle=@tool:zz:notes.md/default');
    expect(facts({ toolName: 'files', status: 'running', args: { action: 'read', path: '/a/b/c/d/e/f.txt' } })[0]).toBe('Path=.../c/d/e/f.txt/default');
  });
});

describe('the result section', () => {
  it('leaves out handles, local paths and what they leave empty', () => {
    expect(cleanResultForDisplay({
      path_handles: [{ handle: '@a', path: '/x' }], file_path: '/tmp/out.txt', bundle_dir: '/tmp/run',
      nested: { output_path: './r.json' }, label: 'kept', path: 'not a path', rows: [{ trace: '/a/b' }, 1],
    })).toEqual({ label: 'kept', path: 'not a path', rows: [1] });
  });

  it('localises the result of the built-in MCP tool', () => {
    const shown = model({ toolName: 'mcp', status: 'completed', args: { action: 'list_servers' }, result: { servers: [{ name: 'docs', transport: 'stdio', enabled: true }] } });
    expect(shown.title).toBe('Listing MCP servers');
    expect(shown.resultSection.detailValue).toEqual({ servers: [{ name: 'docs', transport: 'STDIO', enabled: 'Enabled' }] });
  });

  it('takes the error text from the gateway, a text result or its fields', () => {
    expect(resultErrorText('plain\\tfailure', 'en')).toBe('plain\tfailure');
    expect(resultErrorText({ message: 'Disk full' }, 'en')).toBe('Disk full');
    expect(resultErrorText({ status: 'ok' }, 'en')).toBe('');
  });

  it('says a result without anything to show is empty', () => {
    const shown = model({ toolName: 'bash', status: 'completed', result: { path_handles: [], stdout: '   ' } });
    expect(shown.resultSection).toMatchObject({ bodyState: 'ready', hasResultDetailValue: true, detailMode: 'generic' });
    expect(model({ toolName: 'bash', status: 'completed', result: { path_handles: [] } }).resultSection.hasResultDetailValue).toBe(false);
  });

  it.each<[string, unknown, boolean, string]>([
    ['a long text', 'x'.repeat(161), true, 'x'.repeat(56) + '...'],
    ['a link', 'https://example.org/' + 'a'.repeat(200), true, 'example.org'],
    ['a short list of scalars', [1, 2, 3], false, '3 items'],
    ['a list with records', [{ a: 1 }], true, '1 items'],
    ['a record of five fields', { a: 1, b: 2, c: 3, d: 4, e: 5 }, true, '5 fields'],
  ])('folds %s when large', (_name, value, large, summary) => {
    expect(isLargeValue(value)).toBe(large);
    expect(foldedSummary(value, 'en')).toBe(summary);
  });

  it('writes the raw result indented, or says why it cannot', () => {
    expect(rawResultJson({ a: [1] }, 'en').text).toBe('{\n  "a": [\n    1\n  ]\n}');
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    const raw = rawResultJson(loop, 'en');
    expect(raw.failed).toBe(true);
    expect(raw.text).toMatch(/^Unable to stringify JSON: /);
  });
});
