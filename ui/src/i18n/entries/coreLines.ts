// The core's fixed lines, the one table the page words them by (ui/src/errors/coreLines.ts):
// a row is a line's entry, its English the line as the core sends and stores it. A `{name}` in it
// stands for what the line carries (seconds, an address, a file's name, the server's or the
// system's own words); it goes into the line in Chinese or Japanese as it came, and only a
// `{reason}` that is itself a line of the table is worded too. A line to word is one row here.
// Loaded with the code that shows the lines, not with the page's first script.
import { addCoreLines, CANCELLED_BEFORE_START_LINE } from '../../errors/coreLines';
import { registerTexts } from '../catalogue';
import type { TextEntries } from '../types';

export const coreLineTexts: TextEntries = registerTexts('coreLines', {
  // Why an answer stopped short, or ended before any text came.
  'line.core_stopped': {
    en: 'The core stopped running this request before the answer was complete.',
    zh: 'Ostrel 核心在回答完成之前停止了这次请求。',
    ja: '回答が完了する前に、Ostrel のコアがこのリクエストの実行を停止しました。',
  },
  'line.closed_mid_answer': {
    en: 'The model service closed the connection mid-answer, before the answer was complete.',
    zh: '模型服务在回答途中关闭了连接，回答没有完成。',
    ja: 'モデルサービスが回答の途中で接続を閉じたため、回答は完了しませんでした。',
  },
  'line.answer_stream_ended': {
    en: 'The answer stream ended before the answer was complete.',
    zh: '回答的数据流在回答完成之前就结束了。',
    ja: '回答が完了する前に、回答のストリームが終了しました。',
  },
  'line.skill_stream_ended': {
    en: 'Skill authoring stream ended before it reached a terminal state.',
    zh: '技能编写的数据流在完成之前就结束了。',
    ja: 'スキル作成のストリームが完了する前に終了しました。',
  },
  'line.stopped': { en: 'Stopped.', zh: '已停止。', ja: '停止しました。' },
  'line.cancelled_before_start': {
    en: 'Cancelled before it started.',
    zh: '已在开始之前取消。',
    ja: '開始する前にキャンセルされました。',
  },
  // The core's words after "MODEL_PROVIDER_ERROR:" when the model service did not answer.
  'line.first_payload.none': {
    en: 'The model service sent no response within {seconds} seconds: it took the request but no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running and reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.',
    zh: '模型服务在 {seconds} 秒内没有响应：它接受了请求，但回答没有开始（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认服务正在运行且可以访问；对于读取长提示较慢的服务器，请调高 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS。',
    ja: 'モデルサービスから {seconds} 秒以内に応答がありませんでした：リクエストは受け付けられましたが、回答が始まりませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。サービスが動作していて接続できることを確認してください。長いプロンプトの読み込みが遅いサーバーには、LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS を大きくしてください。',
  },
  'line.first_payload.quiet': {
    en: 'The model service kept the connection alive while it read the prompt, then sent nothing for {seconds} seconds and no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.',
    zh: '模型服务在读取提示时保持着连接，随后 {seconds} 秒内没有发送任何内容，回答也没有开始（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认它仍在运行，然后重试。',
    ja: 'モデルサービスはプロンプトを読み込む間は接続を保っていましたが、その後 {seconds} 秒間何も送らず、回答も始まりませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。まだ動作しているか確認してから再試行してください。',
  },
  'line.first_payload.whole_wait': {
    en: 'The model service kept the connection alive but no answer began within {seconds} seconds (LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS bounds this wait, at most 3600 seconds). It may still be reading a long prompt: raise LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS, or shorten the conversation.',
    zh: '模型服务保持着连接，但在 {seconds} 秒内回答没有开始（此等待的上限由 LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 3600 秒）。它可能仍在读取很长的提示：请调高 LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS，或缩短对话。',
    ja: 'モデルサービスは接続を保っていましたが、{seconds} 秒以内に回答が始まりませんでした（この待ち時間の上限は LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 3600 秒）。長いプロンプトをまだ読み込んでいる可能性があります：LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS を大きくするか、会話を短くしてください。',
  },
  'line.body_unfinished': {
    en: 'The model service answered but did not finish sending its answer within {seconds} seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.',
    zh: '模型服务作出了回应，但没有在 {seconds} 秒内发送完它的回答（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认它仍在运行，然后重试。',
    ja: 'モデルサービスは応答しましたが、{seconds} 秒以内に回答を送り終えませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。まだ動作しているか確認してから再試行してください。',
  },
  'line.nothing_answered': {
    en: 'Nothing answered at {address}: the connection was refused. Check that your model server is running there, or change the Base URL.',
    zh: '{address} 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或修改基础 URL。',
    ja: '{address} から応答がありません：接続が拒否されました。モデルサーバーがそのアドレスで動作しているか確認するか、ベース URL を変更してください。',
  },
  'line.closed_without_answer': {
    en: 'The model server at {address} closed the connection without sending an answer. Its own log says why (it may have failed on this request or restarted); check it, then try again.',
    zh: '{address} 的模型服务器没有发送回答就关闭了连接。原因见它自己的日志（它可能在处理这次请求时出错，或已重启）；请检查后重试。',
    ja: '{address} のモデルサーバーは回答を送らずに接続を閉じました。理由はサーバー自身のログにあります（このリクエストの処理に失敗したか、再起動した可能性があります）。確認してから再試行してください。',
  },
  // A turn the core could not finish.
  'line.max_steps': {
    en: 'Reached max steps without completion',
    zh: '已达到最大步数，任务仍未完成（AGENT_MAX_STEPS）',
    ja: 'タスクが完了しないまま、ステップ数の上限（AGENT_MAX_STEPS）に達しました',
  },
  'line.internal_panic': {
    en: 'Internal panic in chat worker: {detail}',
    zh: 'Ostrel 核心在运行这次请求时内部出错：{detail}',
    ja: 'このリクエストの実行中に Ostrel のコアで内部エラーが発生しました：{detail}',
  },
  'line.worker_not_started': {
    en: 'Cannot start the chat worker: {detail}',
    zh: 'Ostrel 核心无法开始运行这次请求：{detail}',
    ja: 'Ostrel のコアはこのリクエストの実行を開始できませんでした：{detail}',
  },
  // A tool call the turn did not run, or whose run failed without words of its own.
  'line.tool.malformed_arguments': {
    en: 'Tool call rejected - malformed arguments',
    zh: '工具调用被拒绝：参数格式有误',
    ja: 'ツール呼び出しは拒否されました：引数の形式が正しくありません',
  },
  'line.tool.missing_arguments': {
    en: 'Tool call rejected - empty or missing arguments',
    zh: '工具调用被拒绝：参数为空或缺失',
    ja: 'ツール呼び出しは拒否されました：引数が空か、ありません',
  },
  'line.tool.over_limit': {
    en: 'Not run: the step asked for {count} tool calls and at most {limit} run in one step (AGENT_MAX_TOOL_CALLS_PER_STEP). Ask for this call again in the next step.',
    zh: '未运行：这一步请求了 {count} 次工具调用，而一步最多运行 {limit} 次（AGENT_MAX_TOOL_CALLS_PER_STEP）。请在下一步再次请求此调用。',
    ja: '実行されませんでした：このステップは {count} 件のツール呼び出しを求めましたが、1 ステップで実行できるのは最大 {limit} 件です（AGENT_MAX_TOOL_CALLS_PER_STEP）。次のステップでこの呼び出しをもう一度求めてください。',
  },
  'line.tool.failed': { en: 'Tool execution failed', zh: '工具运行失败', ja: 'ツールの実行に失敗しました' },
  'line.tool.approval_timed_out': { en: 'Approval timed out', zh: '等待审批超时', ja: '承認の待ち時間を過ぎました' },
  'line.tool.ask_timed_out': { en: 'Ask timed out', zh: '等待回答超时', ja: '質問への回答の待ち時間を過ぎました' },
  // The LLM endpoint dialog: Fetch Models, and the save of the endpoint and its key.
  'line.endpoint.fetch_failed': {
    en: 'Failed to fetch models: {reason}',
    zh: '获取模型列表失败：{reason}',
    ja: 'モデル一覧の取得に失敗しました：{reason}',
  },
  'line.endpoint.status_words': {
    en: 'Endpoint returned status {status}: {words}',
    zh: '接口返回了状态 {status}：{words}',
    ja: 'エンドポイントがステータス {status} を返しました：{words}',
  },
  'line.endpoint.status': {
    en: 'Endpoint returned status {status}',
    zh: '接口返回了状态 {status}',
    ja: 'エンドポイントがステータス {status} を返しました',
  },
  'line.endpoint.unreadable': {
    en: 'Failed to parse response: {detail}',
    zh: '无法解析接口的回答：{detail}',
    ja: 'エンドポイントの応答を解析できませんでした：{detail}',
  },
  'line.endpoint.no_models_list': {
    en: "Response missing 'data' array",
    zh: "接口的回答中缺少 'data' 数组",
    ja: "エンドポイントの応答に 'data' 配列がありません",
  },
  'line.endpoint.base_url': {
    en: "The base URL must start with http:// or https:// and the server's address, for example http://127.0.0.1:8000/v1",
    zh: '基础 URL 必须以 http:// 或 https:// 加服务器地址开头，例如 http://127.0.0.1:8000/v1',
    ja: 'ベース URL は http:// または https:// とサーバーのアドレスで始める必要があります（例：http://127.0.0.1:8000/v1）',
  },
  'line.endpoint.key_required': {
    en: 'Custom LLM API key is required',
    zh: '需要填写自定义 LLM 的 API 密钥',
    ja: 'カスタム LLM の API キーが必要です',
  },
  'line.endpoint.no_keyring_with_environment_key': {
    en: 'Could not save the custom LLM API key: no system keyring (Secret Service) is available ({detail}). Leave the key empty to use LLM_API_KEY from the environment, or start a keyring such as gnome-keyring.',
    zh: '无法保存自定义 LLM 的 API 密钥：没有可用的系统密钥环（Secret Service）（{detail}）。请将密钥留空以使用环境中的 LLM_API_KEY，或启动 gnome-keyring 等密钥环。',
    ja: 'カスタム LLM の API キーを保存できませんでした：システムのキーリング（Secret Service）を利用できません（{detail}）。キーを空のままにして環境の LLM_API_KEY を使うか、gnome-keyring などのキーリングを起動してください。',
  },
  'line.endpoint.no_keyring': {
    en: 'Could not save the custom LLM API key: no system keyring (Secret Service) is available ({detail}). Start a keyring such as gnome-keyring, or set LLM_API_KEY in the environment, restart Ostrel and save the endpoint without a key.',
    zh: '无法保存自定义 LLM 的 API 密钥：没有可用的系统密钥环（Secret Service）（{detail}）。请启动 gnome-keyring 等密钥环，或在环境中设置 LLM_API_KEY，重启 Ostrel 后不填密钥保存接口。',
    ja: 'カスタム LLM の API キーを保存できませんでした：システムのキーリング（Secret Service）を利用できません（{detail}）。gnome-keyring などのキーリングを起動するか、環境に LLM_API_KEY を設定して Ostrel を再起動し、キーなしでエンドポイントを保存してください。',
  },
  'line.endpoint.key_not_saved': {
    en: 'Could not save the custom LLM API key in the system keyring: {detail}',
    zh: '无法将自定义 LLM 的 API 密钥保存到系统密钥环：{detail}',
    ja: 'カスタム LLM の API キーをシステムのキーリングに保存できませんでした：{detail}',
  },
  'line.endpoint.key_not_removed': {
    en: 'Could not remove the custom LLM API key from the system keyring: {detail}',
    zh: '无法从系统密钥环中删除自定义 LLM 的 API 密钥：{detail}',
    ja: 'カスタム LLM の API キーをシステムのキーリングから削除できませんでした：{detail}',
  },
  // A file, folder or address the core could not open.
  'line.open.not_found': { en: 'File not found: {path}', zh: '找不到文件：{path}', ja: 'ファイルが見つかりません：{path}' },
  'line.open.no_display': {
    en: "Nothing can be opened on the core's desktop: the core runs without a display (neither DISPLAY nor WAYLAND_DISPLAY is set)",
    zh: 'Ostrel 核心所在的桌面无法打开任何内容：核心在没有显示器的环境中运行（DISPLAY 和 WAYLAND_DISPLAY 都未设置）',
    ja: 'Ostrel のコアのデスクトップでは何も開けません：コアはディスプレイのない環境で動作しています（DISPLAY も WAYLAND_DISPLAY も設定されていません）',
  },
  'line.open.address_kind': {
    en: 'Only http, https, mailto and tel addresses can be opened',
    zh: '只能打开 http、https、mailto 和 tel 地址',
    ja: '開けるのは http、https、mailto、tel のアドレスだけです',
  },
  // An attachment the core refused (its words after the UPLOAD_ code).
  'line.upload.too_large': {
    en: "'{name}' is {size}; an attachment can be at most {limit}",
    zh: '“{name}”的大小为 {size}；附件最大为 {limit}',
    ja: '「{name}」は {size} です。添付ファイルは最大 {limit} までです',
  },
  'line.upload.type': {
    en: "'{name}' is not a file type that can be sent as an attachment ({types})",
    zh: '“{name}”不是可以作为附件发送的文件类型（{types}）',
    ja: '「{name}」は添付ファイルとして送れる種類のファイルではありません（{types}）',
  },
  'line.upload.empty': { en: "'{name}' is empty", zh: '“{name}”是空文件', ja: '「{name}」は空です' },
  'line.upload.too_many': {
    en: 'at most {count} uploads can be in progress at once; wait for one to finish',
    zh: '同时最多只能进行 {count} 个上传；请等其中一个完成',
    ja: '同時に進められるアップロードは最大 {count} 件です。どれかが終わるまで待ってください',
  },
  'line.upload.not_saved': { en: "cannot save '{name}': {detail}", zh: '无法保存“{name}”：{detail}', ja: '「{name}」を保存できません：{detail}' },
  'line.upload.not_written': { en: "cannot write '{name}': {detail}", zh: '无法写入“{name}”：{detail}', ja: '「{name}」を書き込めません：{detail}' },
  'line.upload.folder_not_written': {
    en: "cannot write into '{path}': {detail}",
    zh: '无法写入文件夹“{path}”：{detail}',
    ja: 'フォルダー「{path}」に書き込めません：{detail}',
  },
  'line.upload.folder_not_created': {
    en: "cannot create the folder '{path}': {detail}",
    zh: '无法创建文件夹“{path}”：{detail}',
    ja: 'フォルダー「{path}」を作成できません：{detail}',
  },
});

// Lines stored in other words, and the row each is worded by: earlier versions kept the stopped
// line in the page's language; the page's own line of a cancelled queued turn and of a failure that
// came without words.
addCoreLines(coreLineTexts, [
  ['已停止。', 'line.stopped'],
  ['停止しました。', 'line.stopped'],
  [CANCELLED_BEFORE_START_LINE, 'line.cancelled_before_start'],
  ['Unknown error', 'failure.generic'],
]);
