import { describe, expect, it } from 'vitest';
import { withShownFailure } from '../chat/components/failedTurnText';
import type { ChatMessageRecord } from '../chat/progress/types';
import { t } from '../i18n/catalogue';
import { coreLineTexts } from '../i18n/entries/coreLines';
import { UI_LANGUAGES, type UiLanguage } from '../i18n/types';
import { failureDialogTexts } from '../auth/failureDialog';
import { exportFeedback } from '../chat/runtime/chatExport';
import { memoryIssueText } from '../drawers/memory/memoryNotice';
import { deleteReasonText } from '../sessions/DeleteConversationDialog';
import { describeToolFailure } from '../tools/failure';
import { buildUpdateNotice } from '../update/updateNotice';
import { coreLineText, wordedCoreLine } from './coreLines';
import { friendlyErrorText } from './friendlyError';

// The figures and names a line may carry, as the core would fill them in.
const FIGURES: Record<string, string> = {
  seconds: '45', address: '127.0.0.1:8017', detail: 'errno 28', count: '12', limit: '8', reason: 'curl error 7',
  status: '502', words: 'upstream died', name: '报告 v2.pdf', size: '120.0 MB', types: 'pdf, docx', path: '/home/u/.ostrel/uploads',
  chars: '54475', tokens: '13968', window: '8192', most: '7936', left: '2231', counted: '9001', fixed: '5705', tool: 'files',
  results: '6', whole: '9120', needed: '20480', budget: '16000', where: '/home/u/ws', id: '5d1c-upload', bytes: '4096',
  received: '2048', host: 'mcp.example.org', code: '3', signal: '9', stderr: 'Error: Cannot find module', method: 'tools/list',
  body: 'Not Found {}', folder: 'scripts/recovered', url: 'https://hub.example.org/x.zip', command: '--user daemon-reload',
  stored: '2', returned: '3', current: 'bge-m3', dimensions: '1024', program: '/opt/tools/qqx-server',
  action: 'apply_plan', summary: 'Tidy the notes', package: '@acme/notes-mcp', version: '3.12', writes: '4', removals: '1',
  official: 'pdf', changes: 'scripts/a.py, SKILL.md', packages: 'numpy, pandas',
};
const filled = (sentence: string) => sentence.replace(/\{(\w+)\}/g, (_whole, name: string) => FIGURES[name]);
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((found) => found[1]).sort();

// What a Chinese or Japanese line may hold in Latin letters: setting names, product and program
// names, addresses and their schemes, fields, files, file types, folders and headers by their own
// names, units, and the figures it carries.
function latinWordsIn(text: string, figures: string[]): string[] {
  let rest = text;
  for (const figure of figures) rest = rest.split(figure).join(' ');
  rest = rest.replace(/https?:\/\/\S*/g, ' ').replace(/\b[\w.-]+\.(?:md|json|name)\b|\b\w+_\w+(?:=\w+)?\b/g, ' ')
    .replace(/(?<![\w.])\.(?:skill|zip)\b|\b[\w-]+\//g, ' ')
    .replace(/\b[A-Z][A-Z0-9_]+\b/g, ' ')
    .replace(/Ostrel|Quillop|Anthropic|OpenAI|Python|Office|Secret Service|gnome-keyring|Authorization|'data'|\b(?:https?|mailto|tel|npx|uv|MiB|result|systemctl|systemd)\b/g, ' ');
  return rest.match(/[A-Za-z]{2,}/g) ?? [];
}

describe('the lines of the core, in the page language', () => {
  // Every row of the table, its line filled with figures as the core fills it in.
  it.each(Object.entries(coreLineTexts).map(([key, text]) => [key, text.en] as const))('%s', (key, sentence) => {
    const line = filled(sentence);
    const figures = placeholders(sentence).map((name) => FIGURES[name]);
    for (const lang of UI_LANGUAGES) {
      const shown = coreLineText(line, lang);
      expect(shown).toBe(t(key, lang, FIGURES));
      for (const figure of figures) expect(shown).toContain(figure);
      if (lang === 'en') {
        // On an English page a line reads as the core wrote it.
        expect(shown).toBe(line);
      } else {
        expect(latinWordsIn(shown ?? '', figures), `English left in ${key} (${lang})`).toEqual([]);
      }
    }
  });

  it('leaves a text it does not know as it came, and the figures of a known one as they came', () => {
    for (const lang of UI_LANGUAGES) {
      expect(coreLineText('The quota of this month is used up', lang)).toBeNull();
      expect(wordedCoreLine('The quota of this month is used up', lang)).toBe('The quota of this month is used up');
      expect(wordedCoreLine('', lang)).toBe('');
      // A longer text that starts with a known line is no line of the table.
      expect(wordedCoreLine('Tool execution failed: disk full', lang)).toBe('Tool execution failed: disk full');
    }
    expect(wordedCoreLine("Endpoint returned status 401: Incorrect API key provided", 'zh'))
      .toBe('接口返回了状态 401：Incorrect API key provided');
  });

  it('words a line inside a reason it carries, and keeps any other reason as it came', () => {
    const refused = 'Failed to fetch models: Nothing answered at 127.0.0.1:1: the connection was refused. Check that your '
      + 'model server is running there, or change the Base URL.';
    expect(wordedCoreLine(refused, 'zh')).toBe('获取模型列表失败：127.0.0.1:1 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或修改基础 URL。');
    expect(wordedCoreLine(refused, 'en')).toBe(refused);
    expect(wordedCoreLine("Failed to fetch models: Couldn't resolve host name", 'ja'))
      .toBe("モデル一覧の取得に失敗しました：Couldn't resolve host name");
    // An MCP server whose program is missing: the whole line, the program as it was given.
    const missing = 'MCP stdio spawn failed: Failed to start "/nonexistent/qqx-mcp-server": program not found';
    expect(wordedCoreLine(missing, 'zh')).toBe('无法启动 MCP 服务器程序“/nonexistent/qqx-mcp-server”（标准输入输出）：找不到这个程序');
    expect(wordedCoreLine(missing, 'ja')).toBe('MCP サーバーのプログラム「/nonexistent/qqx-mcp-server」（標準入出力）を起動できませんでした：プログラムが見つかりません');
    expect(wordedCoreLine(missing, 'en')).toBe(missing);
    // The system's own words for a start that failed otherwise stay as they came.
    expect(wordedCoreLine('MCP stdio spawn failed: Failed to start "/srv/x": Permission denied', 'zh'))
      .toBe('无法启动 MCP 服务器程序“/srv/x”（标准输入输出）：Permission denied');
  });
});

const assistant = (content: string, completionStatus?: ChatMessageRecord['completionStatus']): ChatMessageRecord =>
  ({ id: 'a1', role: 'assistant', content, ...(completionStatus ? { completionStatus } : {}) });

describe('where the page shows the lines of the core', () => {
  // The failures of a turn as chat:error carries them and a stored chat keeps them after "Error: ".
  const TURN_FAILURES: Array<[string, string, Record<UiLanguage, string>]> = [
    ['a first payload that never came',
      'Stream timeout - no data received for 30 seconds MODEL_PROVIDER_ERROR: The model service sent no response within 30 '
      + 'seconds: it took the request but no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 '
      + 'seconds). Check that it is running and reachable; for a server that reads long prompts slowly, raise '
      + 'LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.',
      {
        en: 'The model service sent no response within 30 seconds: it took the request but no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running and reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.',
        zh: '模型服务在 30 秒内没有响应：它接受了请求，但回答没有开始（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认服务正在运行且可以访问；对于读取长提示较慢的服务器，请调高 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS。',
        ja: 'モデルサービスから 30 秒以内に応答がありませんでした：リクエストは受け付けられましたが、回答が始まりませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。サービスが動作していて接続できることを確認してください。長いプロンプトの読み込みが遅いサーバーには、LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS を大きくしてください。',
      }],
    ['a body that did not finish in time',
      'POST http://127.0.0.1:8017/v1/chat/completions: response body not complete within 90 seconds MODEL_PROVIDER_ERROR: The '
      + 'model service answered but did not finish sending its answer within 90 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS '
      + 'sets this wait, at most 600 seconds). Check that it is still running, then try again.',
      {
        en: 'The model service answered but did not finish sending its answer within 90 seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.',
        zh: '模型服务作出了回应，但没有在 90 秒内发送完它的回答（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认它仍在运行，然后重试。',
        ja: 'モデルサービスは応答しましたが、90 秒以内に回答を送り終えませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。まだ動作しているか確認してから再試行してください。',
      }],
    ['a server that closed without an answer',
      'POST http://127.0.0.1:8017/v1/chat/completions: Empty reply from server MODEL_PROVIDER_ERROR: The model server at '
      + '127.0.0.1:8017 closed the connection without sending an answer. Its own log says why (it may have failed on this '
      + 'request or restarted); check it, then try again.',
      {
        en: 'The model server at 127.0.0.1:8017 closed the connection without sending an answer. Its own log says why (it may have failed on this request or restarted); check it, then try again.',
        zh: '127.0.0.1:8017 的模型服务器没有发送回答就关闭了连接。原因见它自己的日志（它可能在处理这次请求时出错，或已重启）；请检查后重试。',
        ja: '127.0.0.1:8017 のモデルサーバーは回答を送らずに接続を閉じました。理由はサーバー自身のログにあります（このリクエストの処理に失敗したか、再起動した可能性があります）。確認してから再試行してください。',
      }],
    ['a panic of the turn, its words as they came', 'Internal panic in chat worker: vector::_M_range_check', {
      en: 'Internal panic in chat worker: vector::_M_range_check',
      zh: 'Ostrel 核心在运行这次请求时内部出错：vector::_M_range_check',
      ja: 'このリクエストの実行中に Ostrel のコアで内部エラーが発生しました：vector::_M_range_check',
    }],
    ['a failure that came without words', 'Unknown error', {
      en: t('failure.generic', 'en'), zh: t('failure.generic', 'zh'), ja: t('failure.generic', 'ja'),
    }],
  ];

  it.each(UI_LANGUAGES)('words the failures of a turn, live and stored (%s)', (lang) => {
    for (const [name, failure, shown] of TURN_FAILURES) {
      expect(friendlyErrorText(failure, lang, undefined, { ownEndpoint: 'http://127.0.0.1:8017/v1' }), name).toBe(shown[lang]);
      expect(withShownFailure(assistant(`Half of it\n\nError: ${failure}`, 'error'), lang).content, name)
        .toBe(`Half of it\n\n${t('failure.prefix', lang)}${shown[lang]}`);
    }
  });

  // The core writes a declined approval's answer in its turn's reply language, with the action's
  // name and the proposal's English summary in it; the page words all of it, the command as written.
  it('words the answer of a declined approval in whichever language the core wrote it', () => {
    const declined = {
      en: 'Cancelled the run operation because you rejected the approval. No changes were applied: Run local command true',
      cn: '已按你的选择取消本次 run 操作，未执行变更：Run local command true',
      ja: '承認が却下されたため、run 操作をキャンセルしました。変更は実行していません: Run local command true',
    };
    const shown: Record<UiLanguage, string> = {
      en: declined.en,
      zh: '已按你的选择取消本次“运行”操作，未执行变更：运行本地命令 true',
      ja: '承認が却下されたため、「実行」の操作をキャンセルしました。変更は実行していません：ローカルコマンド true を実行',
    };
    for (const stored of Object.values(declined)) {
      for (const lang of UI_LANGUAGES) expect(withShownFailure(assistant(stored, 'done'), lang).content, stored).toBe(shown[lang]);
    }
    const cases: Array<[string, UiLanguage, string]> = [
      ['已按你的选择取消本次 write 操作，未执行任何变更。', 'ja', '承認が却下されたため、「書き込み」の操作をキャンセルしました。変更は実行していません。'],
      ['承認が却下されたため、この操作をキャンセルしました。変更は実行していません。', 'en',
        'Cancelled the operation because you rejected the approval. No changes were applied.'],
      // An action the page has no word for goes by its name; a summary it does not know as it came.
      ['Cancelled the sync_notes operation because you rejected the approval. No changes were applied: Sync the notes', 'zh',
        '已按你的选择取消本次“sync_notes”操作，未执行变更：Sync the notes'],
      ["Cancelled the install operation because you rejected the approval. No changes were applied: Install MCP server 'qqx' via command '/opt/qqx'",
        'zh', '已按你的选择取消本次“安装”操作，未执行变更：通过命令“/opt/qqx”安装 MCP 服务器“qqx”'],
      // A model's answer that only quotes the line is the model's.
      ['It said: 已按你的选择取消本次操作，未执行任何变更。', 'ja', 'It said: 已按你的选择取消本次操作，未执行任何变更。'],
    ];
    for (const [stored, lang, text] of cases) expect(withShownFailure(assistant(stored, 'done'), lang).content, stored).toBe(text);
  });

  // Earlier versions called their estimates the server's counts; their stored refusals read
  // as the estimates they were, on an English page too.
  it.each(UI_LANGUAGES)('words a window refusal an earlier version stored (%s)', (lang) => {
    const stored = 'Your message ({chars} characters, about {tokens} tokens as the server counts them) does not fit in the model\'s '
      + 'context window of {window} tokens: at most {most} of them hold a prompt beside the answer, and the agent\'s instructions, '
      + 'the tool definitions and the rest of the request leave about {left} of them for it. Shorten the message or send it in parts, '
      + 'or use a model with a longer context window, or start the model server with a larger context size if the model allows it.';
    const shown = coreLineText(filled(stored), lang);
    expect(shown).toBe(t('line.fit.message_room', lang, FIGURES));
  });

  it('keeps telling a raw technical text as no line of its own, whatever frame of the core it comes in', () => {
    expect(friendlyErrorText('Failed to parse response: json.exception.parse_error.101', 'zh')).toBe(t('failure.generic', 'zh'));
  });

  it.each([
    ['en', 'Stopped.'],
    ['zh', '已停止。'],
    ['ja', '停止しました。'],
  ] as const)('words a turn stopped before any text, stored in English or by earlier versions in any language (%s)', (lang, shown) => {
    for (const stored of ['Stopped.', '已停止。', '停止しました。']) {
      expect(withShownFailure(assistant(stored, 'stopped'), lang).content).toBe(shown);
    }
    expect(withShownFailure(assistant('[Cancelled before start]'), lang).content).toBe(t('line.cancelled_before_start', lang));
    // An answer whose text is one of these words is the model's, not the page's line.
    expect(withShownFailure(assistant('Stopped.', 'done'), lang).content).toBe('Stopped.');
  });

  // The drawers, dialogs and notes that show a line of the core, each with one line that reaches it; the system's and
  // the servers' words in it stay as they came.
  it.each(UI_LANGUAGES)('words the lines of memory, updates, exports, deletes and sign-in where they are shown (%s)', (lang) => {
    const dimension = 'Semantic memory was indexed with embedding dimension 2 but the current embedding endpoint returned 3. Rebuild semantic memory.';
    const issue = t('line.memory.dimension_changed', lang, { stored: 2, returned: 3 });
    expect(memoryIssueText(dimension, lang)).toBe(issue);
    const update = buildUpdateNotice({ enabled: true, phase: 'error', error: 'Update download failed. curl error 56' }, lang, 'us', false);
    expect(update?.message).toBe(t('line.update.download_failed', lang, { reason: 'curl error 56' }));
    const full = 'failed to write /home/u/.ostrel/sessions/s1/export.md: No space left on device';
    expect(exportFeedback({ status: 'error', reason: `Failed to write export document: ${full}` }, lang)).toBe(
      t('line.export.document_not_written', lang, {
        reason: t('line.file.not_written', lang, { path: '/home/u/.ostrel/sessions/s1/export.md', reason: 'No space left on device' }),
      }),
    );
    expect(deleteReasonText('Failed to delete session files: Failed to delete session folder /s/a: Permission denied', lang)).toBe(
      t('sessions.deleteFailedFiles', lang, { detail: t('line.session.folder_not_deleted', lang, { path: '/s/a', reason: 'Permission denied' }) }),
    );
    expect(failureDialogTexts({ kind: 'authorization_failed', detail: 'OAuth authorization failed: access_denied' }, lang).detail)
      .toBe(t('line.sign_in.refused', lang, { reason: 'access_denied' }));
    // A line the page made of its own, as the service client words a reply that said nothing.
    expect(wordedCoreLine('Failed to list shared resources: 503', lang)).toBe(t('line.service.share_list', lang, { status: 503 }));
  });

  it.each(UI_LANGUAGES)('words the failure line of a tool call the turn did not run, and of a skill step cut short (%s)', (lang) => {
    const failed = (result: unknown) => describeToolFailure({ toolName: 'files', status: 'failed', result }, lang, new Map());
    const overLimit = 'Not run: the step asked for 12 tool calls and at most 8 run in one step (AGENT_MAX_TOOL_CALLS_PER_STEP). '
      + 'Ask for this call again in the next step.';
    expect(failed({ error_code: 'E_TOOL_CALL_LIMIT', error: overLimit })?.message).toBe(t('line.tool.over_limit', lang, { count: 12, limit: 8 }).slice(0, 180));
    const skillStep = { error_code: 'STREAM_INTERRUPTED', error: 'STREAM_INTERRUPTED: Skill authoring stream ended before it reached a terminal state.',
      reason: 'Skill authoring stream ended before it reached a terminal state.' };
    expect(failed(skillStep)?.message).toBe(t('line.skill_stream_ended', lang));
    // A tool's own words stay as they came.
    expect(failed({ error: 'No such file: notes.md' })?.message).toBe('No such file: notes.md');
  });
});
