import { describe, expect, it } from 'vitest';
import type { SidebarMemorySummary, SidebarSemanticMemoryStatus } from './memoryApi';
import { memoryIssueText, memoryNotice } from './memoryNotice';
import { memorySummaryText } from './memorySummary';
import {
  canClear, canRebuild, draftAfterLoad, memoryDateText, memoryLeadTexts, memoryStatusText, sizeText,
} from './memoryTexts';
import { commentMessage, draftCommentMessage, isCommentMessage, saveFailureCommentMessage, unclosedCommentLine } from './rulesComment';

const status = (over: Partial<SidebarSemanticMemoryStatus>): SidebarSemanticMemoryStatus => ({
  enabled: true, initialized: true, setup_state: 'ready', backend: 'sqlite', model_name: 'm', entry_count: 0,
  storage_path: '/m.sqlite', disk_usage_bytes: 0, last_updated_at: undefined, last_error: undefined, ...over,
});

describe('comment check', () => {
  it.each<[string, string, number | null]>([
    ['an unclosed comment on line 3', '# Rules\n\n<!-- draft\nmore', 3],
    ['a closed comment then an unclosed one', '<!-- a -->\nkeep\n<!-- b -->\n\n<!-- open', 5],
    ['a closing mark inside the opening does not close it', 'x\n<!-->', 2],
    ['closed comments', '<!-- a --> b <!--\n-->', null],
    ['no comment', 'plain -->', null],
  ])('%s', (_, text, line) => {
    expect(unclosedCommentLine(text)).toBe(line);
  });

  it('names the line in each language and recognises its own messages', () => {
    expect(draftCommentMessage('a\nb\n<!--', 'en')).toBe(
      'An HTML comment is not closed around line 3. Add `-->` or remove the comment before saving.',
    );
    expect(draftCommentMessage('<!--', 'zh')).toBe('注释没有正常结束，位置大约在第 1 行。请补上 `-->`，或删除这段注释后再保存。');
    expect(draftCommentMessage('<!--', 'ja')).toBe('HTML コメントが 1 行目付近で閉じていません。`-->` を補うか、そのコメントを削除してから保存してください。');
    expect(['en', 'zh', 'ja'].every((lang) => isCommentMessage(commentMessage(12, lang as 'en')))).toBe(true);
    expect(isCommentMessage('Failed to save Ostrel rules.')).toBe(false);
  });

  it.each<[string, string | null]>([
    ["Malformed HTML comment in OSTREL.md near line 7: found '<!--' without a closing '-->'.", commentMessage(7, 'en')],
    ['Malformed HTML comment in OSTREL.md', commentMessage(1, 'en')],
    ['disk full', null],
  ])('reads the core refusal %j', (failure, shown) => {
    expect(saveFailureCommentMessage(failure, 'en')).toBe(shown);
  });
});

describe('texts by state', () => {
  const summary = (over: Partial<SidebarMemorySummary>): SidebarMemorySummary => ({
    rules_ready: true, memory_enabled: true, setup_state: 'ready', entry_count: 0, ...over,
  });
  it.each<[SidebarMemorySummary | null, string]>([
    [null, 'Rules missing · Memory off'],
    [summary({ memory_enabled: false, entry_count: 4 }), 'Rules ready · Memory off'],
    [summary({ rules_ready: false, setup_state: 'rebuilding' }), 'Rules missing · Rebuilding memory'],
    [summary({ setup_state: 'pending_setup' }), 'Rules ready · Setting up memory'],
    [summary({ setup_state: 'failed' }), 'Rules ready · Memory setup failed'],
    [summary({}), 'Rules ready · Memory ready'],
    [summary({ entry_count: 7 }), 'Rules ready · Memory on · 7 entries'],
  ])('summary of %j', (value, text) => {
    expect(memorySummaryText(value, 'en')).toBe(text);
  });

  // Memory on with a last error goes on and says why; "failed" says why and what brings it back.
  it.each<[string, Partial<SidebarSemanticMemoryStatus>, string | null]>([
    ['healthy', {}, null],
    ['off with an old error', { enabled: false, last_error: 'Embedding API error 503 Service Unavailable: x' }, null],
    ['the service down', { last_error: 'Embedding API error network_error: Empty reply from server' },
      'Memory skipped the last message: the embedding service could not be reached · tried again with the next one'],
    ['the service silent', { last_error: 'Embedding API error network_error: no response within 3 seconds' },
      'Memory skipped the last message: the embedding service sent no answer within 3 s · tried again with the next one'],
    ['the service busy', { last_error: 'Embedding API error 503 Service Unavailable: Loading model' },
      'Memory skipped the last message: the embedding service answered 503 Service Unavailable · tried again with the next one'],
    ['rate limited', { last_error: 'Gemini embedding API error 429 Too Many Requests: slow' },
      'Memory skipped the last message: the embedding service is limiting requests (429 Too Many Requests) · tried again with the next one'],
    ['the model missing', { setup_state: 'failed', last_error: 'Embedding API error 404 Not Found: {"error":{"message":"model not found"}}' },
      'Memory stopped: the embedding service has no such model or address (404 Not Found) · check the embedding model and endpoint, then Rebuild Index in Memories'],
    ['the key refused', { setup_state: 'failed', last_error: 'Embedding API error 401 Unauthorized: no' },
      'Memory stopped: the embedding service refused the API key (401 Unauthorized) · check the embedding model and endpoint, then Rebuild Index in Memories'],
    ['another dimension', { setup_state: 'failed', last_error: 'Semantic memory was indexed with embedding dimension 384 but the current embedding endpoint returned 768. Rebuild semantic memory.' },
      'Memory stopped: the embedding model or its vector size changed · Rebuild Index in Memories to resume'],
    ['an unfinished rebuild', { setup_state: 'failed', last_error: 'Previous semantic memory rebuild did not complete. Click Rebuild to try again.' },
      'Memory stopped: the last rebuild did not finish · Rebuild Index in Memories to resume'],
    ['stopped without a word', { setup_state: 'failed' },
      'Memory stopped: see Memories for the details · check the embedding model and endpoint, then Rebuild Index in Memories'],
  ])('notice: %s', (_, over, text) => {
    const value = status(over);
    expect(memoryNotice(value, 'en')?.text ?? null).toBe(text);
    const shown = summary({ memory_enabled: value.enabled, setup_state: value.setup_state });
    expect(memorySummaryText(shown, 'en', value)).toBe(text ? `Rules ready · ${text}` : memorySummaryText(shown, 'en'));
  });

  it.each<[string, string]>([
    ['Embedding API error network_error: Empty reply from server', 'The embedding service could not be reached'],
    ['Embedding API error 404 Not Found: {"error":{"code":404,"message":"model not found"}}',
      'The embedding service has no such model or address (404 Not Found): model not found'],
    ['Embedding API error 503 Service Unavailable: Loading model', 'The embedding service answered 503 Service Unavailable: Loading model'],
    ['Previous semantic memory rebuild did not complete. Click Rebuild to try again.', 'Long-term memory needs to be rebuilt. Click Rebuild.'],
  ])('the drawer names the issue of %j', (error, text) => {
    expect(memoryIssueText(error, 'en')).toBe(text);
  });

  it('says the notice in every language', () => {
    const down = status({ last_error: 'Embedding API error network_error: Couldn\'t connect to server' });
    expect(memoryNotice(down, 'zh')?.text).toBe('记忆跳过了上一条消息：无法连接嵌入服务 · 下一条消息时会重试');
    expect(memoryNotice(status({ setup_state: 'failed', last_error: 'Embedding API error 404 Not Found: x' }), 'ja')?.text).toBe(
      '記憶停止：埋め込みサービスにそのモデルまたはアドレスがありません（404 Not Found） · 埋め込みモデルとエンドポイントを確認してから、「記憶」でインデックスを再構築してください',
    );
  });

  it.each<[SidebarSemanticMemoryStatus | null, string, string]>([
    [status({ last_error: 'Embedding API error 503 Service Unavailable: x', entry_count: 4 }), 'Enabled',
      'Long-term memory is on, but its last update or recall did not go through.'],
    [null, 'Not enabled', 'Enable memory to accumulate long-term context on this device.'],
    [status({ enabled: false, entry_count: 3 }), 'Not enabled', 'Enable memory to accumulate long-term context on this device.'],
    [status({ setup_state: 'disabled' }), 'Not enabled', 'Enable memory to accumulate long-term context on this device.'],
    [status({ setup_state: 'rebuilding', entry_count: 2 }), 'Rebuilding', 'Long-term memory is carrying context forward.'],
    [status({ setup_state: 'pending_setup' }), 'Setting up', 'Preparing long-term memory.'],
    [status({ setup_state: 'failed', entry_count: 2 }), 'Unavailable', 'Long-term memory needs attention.'],
    [status({}), 'Ready, awaiting new tasks', 'Long-term memory is ready for new tasks.'],
    [status({ entry_count: 5 }), 'Enabled', 'Long-term memory is carrying context forward.'],
  ])('status %j', (value, text, lead) => {
    expect(memoryStatusText(value, 'en')).toBe(text);
    expect(memoryLeadTexts(value, value?.entry_count ?? 0, 'en').lead).toBe(lead);
  });

  it.each<[number | null, string]>([
    [1536, '1.5 KB'], [10240, '10 KB'], [0, '0 B'], [-5, '0 B'], [null, '0 B'], [1023, '1023 B'], [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('size %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('writes dates in the interface locale, or "Not yet"', () => {
    expect(memoryDateText(undefined, 'en')).toBe('Not yet');
    expect(memoryDateText('garbage', 'ja')).toBe('まだありません');
    const at = '2026-03-04T05:06:07Z';
    expect(memoryDateText(at, 'en')).toBe(new Date(at).toLocaleString('en-US'));
    expect(memoryDateText(at, 'zh')).toBe(new Date(at).toLocaleString('zh-CN'));
  });
});

describe('enabled actions and the draft', () => {
  it.each<[string, boolean, boolean]>([
    ['memory on without entries', true, false],
    ['memory off with entries', false, true],
  ])('%s', (_, rebuild, clear) => {
    const value = rebuild ? status({ entry_count: 0 }) : status({ enabled: false, entry_count: 4 });
    expect(canRebuild(value, false)).toBe(rebuild);
    expect(canClear(value.entry_count, false)).toBe(clear);
  });

  it('takes the loaded content only while there are no unsaved edits', () => {
    expect(draftAfterLoad('# old\n', '# old', '# new')).toBe('# new');
    expect(draftAfterLoad('# mine', '# old', '# new')).toBe('# mine');
  });
});
