import type { TextEntries } from '../types';

/** Texts of the MCP gateway's numbered error codes, keyed "gateway.<code>". */
export const gatewayCodeTexts: TextEntries = {
  'gateway.67200001': {
    en: 'The platform is receiving too many requests right now. Wait a moment and try again.',
    zh: '平台当前请求过多，请稍等片刻后重试。',
    ja: 'プラットフォームへのリクエストが集中しています。しばらく待ってから再試行してください。',
  },
  'gateway.67200002': {
    en: 'This MCP quota has been used up. Try later or ask an admin to add quota.',
    zh: '该 MCP 额度已用完。请稍后再试，或联系管理员增加额度。',
    ja: 'この MCP のクォータを使い切りました。後ほど再試行するか、管理者にクォータの追加を依頼してください。',
  },
  'gateway.67200003': {
    en: 'Your sign-in credential or MCP Key is invalid or expired. Sign in to Quillop again or regenerate the MCP Key.',
    zh: '登录凭证或 MCP Key 无效或已过期。请重新登录 Quillop 或重新生成 MCP Key。',
    ja: 'ログイン資格情報または MCP Key が無効か期限切れです。Quillop に再ログインするか、MCP Key を再生成してください。',
  },
  'gateway.67200004': {
    en: 'Your account does not have permission for this MCP, or the package quota is not enough. Ask an admin to enable access or add quota.',
    zh: '当前账号没有该 MCP 的权限，或套餐额度不足。请联系管理员开通权限或增加额度。',
    ja: 'このアカウントにはこの MCP の権限がないか、プランのクォータが不足しています。管理者にアクセスの有効化またはクォータの追加を依頼してください。',
  },
  'gateway.67200005': {
    en: 'The account balance is not enough to call this MCP. Add balance or ask an admin for help.',
    zh: '账户余额不足，无法调用该 MCP。请充值或联系管理员。',
    ja: 'アカウント残高が不足しているため、この MCP を呼び出せません。残高を追加するか管理者に相談してください。',
  },
  'gateway.67200006': {
    en: 'This client is expired or missing. Reinstall the MCP or ask an admin to configure the client again.',
    zh: '该客户端已过期或不存在。请重新安装 MCP，或联系管理员重新配置客户端。',
    ja: 'このクライアントは期限切れか存在しません。MCP を再インストールするか、管理者にクライアントの再設定を依頼してください。',
  },
  'gateway.67200007': {
    en: 'The call limit has been reached. Try later or ask an admin to raise the call limit.',
    zh: '已达到调用次数上限。请稍后再试，或联系管理员提高上限。',
    ja: '呼び出し回数の上限に達しました。後ほど再試行するか、管理者に上限の引き上げを依頼してください。',
  },
  'gateway.67200008': {
    en: 'No API key was sent. Sign in to Quillop or add a valid Quillop API key in the MCP configuration.',
    zh: '请求未携带 API Key。请登录 Quillop，或在 MCP 配置中填写有效的 Quillop API Key。',
    ja: 'API Key が送信されていません。Quillop にログインするか、MCP 設定に有効な Quillop API Key を追加してください。',
  },
  'gateway.67200009': {
    en: 'The API key does not match the current sign-in token. Make sure both credentials belong to the same account or organization.',
    zh: 'API Key 与当前登录令牌不匹配。请确认两者属于同一账号或组织。',
    ja: 'API Key が現在のログイントークンと一致しません。両方の資格情報が同じアカウントまたは組織のものか確認してください。',
  },
  'gateway.67200010': {
    en: 'The company MCP client permissions are incomplete. Ask an admin to finish the client permission setup.',
    zh: '企业 MCP 客户端权限配置不完整。请联系管理员完成客户端权限配置。',
    ja: '企業 MCP クライアントの権限設定が不完全です。管理者にクライアント権限の設定完了を依頼してください。',
  },
  'gateway.67200014': {
    en: 'The server quota type is configured incorrectly. Ask the service admin to fix it.',
    zh: '服务端额度类型配置有误。请联系服务管理员修复。',
    ja: 'サーバーのクォータ種別の設定が誤っています。サービス管理者に修正を依頼してください。',
  },
  'gateway.67200017': {
    en: 'This IP is calling too frequently. Wait a moment or try from another network.',
    zh: '当前 IP 调用过于频繁。请稍等片刻，或换一个网络再试。',
    ja: 'この IP からの呼び出しが多すぎます。しばらく待つか、別のネットワークから試してください。',
  },
  'gateway.67200100': {
    en: 'The MCP service timed out. Try again later; if it keeps happening, the service may be temporarily unavailable.',
    zh: 'MCP 服务超时。请稍后重试；如果持续出现，服务可能暂时不可用。',
    ja: 'MCP サービスがタイムアウトしました。後ほど再試行してください。続く場合はサービスが一時的に利用できない可能性があります。',
  },
  'gateway.67200101': {
    en: 'This MCP path was not found. Check the URL or confirm that the service has been published.',
    zh: '未找到该 MCP 路径。请检查 URL，或确认服务已发布。',
    ja: 'この MCP パスが見つかりません。URL を確認するか、サービスが公開済みか確認してください。',
  },
  'gateway.67200103': {
    en: 'The MCP gateway had an internal error. Try again later; if it keeps failing, send this code to an admin.',
    zh: 'MCP 网关内部错误。请稍后重试；如果一直失败，请将此错误码发给管理员。',
    ja: 'MCP ゲートウェイで内部エラーが発生しました。後ほど再試行し、続く場合はこのコードを管理者に伝えてください。',
  },
  'gateway.67200104': {
    en: 'The downstream MCP service had a connection issue. Try again later or ask the provider to check the service.',
    zh: '下游 MCP 服务连接异常。请稍后重试，或联系服务提供方检查服务。',
    ja: '下流の MCP サービスで接続の問題が発生しました。後ほど再試行するか、提供元にサービスの確認を依頼してください。',
  },
  'gateway.67200105': {
    en: 'The request format is not supported. Check the MCP transport type and request headers.',
    zh: '不支持的请求格式。请检查 MCP 传输类型和请求头。',
    ja: 'リクエスト形式がサポートされていません。MCP のトランスポート種別とリクエストヘッダーを確認してください。',
  },
  'gateway.67200202': {
    en: 'API key authentication failed. Copy a valid Quillop API key (it usually starts with "sk-") and try again.',
    zh: 'API Key 认证失败。请复制有效的 Quillop API Key（通常以 "sk-" 开头）后重试。',
    ja: 'API Key の認証に失敗しました。有効な Quillop API Key（通常は "sk-" で始まります）をコピーして再試行してください。',
  },
  'gateway.67200203': {
    en: 'This MCP is missing a valid billing rate. Ask the service admin to fix the configuration.',
    zh: '该 MCP 缺少有效的计费费率。请联系服务管理员修复配置。',
    ja: 'この MCP には有効な課金レートが設定されていません。サービス管理者に設定の修正を依頼してください。',
  },
  'gateway.67200207': {
    en: 'This API key has reached its spending limit. Ask an admin to raise the limit or use another key.',
    zh: '该 API Key 已达到消费上限。请联系管理员提高上限，或使用其他 Key。',
    ja: 'この API Key は利用上限に達しました。管理者に上限の引き上げを依頼するか、別の Key を使用してください。',
  },
};

export const errorTexts: TextEntries = {
  ...gatewayCodeTexts,
  'gateway.generic': {
    en: 'The MCP gateway returned an error. Try again later; if it keeps failing, ask an admin for help.',
    zh: 'MCP 网关返回异常。请稍后重试；如果一直失败，请联系管理员排查。',
    ja: 'MCP ゲートウェイがエラーを返しました。後ほど再試行し、続く場合は管理者へ相談してください。',
  },
  'failure.network': {
    en: 'Network issue. Check your connection and try again.',
    zh: '网络异常，请检查网络后重试',
    ja: 'ネットワークに問題があります。接続を確認して再試行してください。',
  },
  'failure.rate_limit': {
    en: 'The service is busy. Wait a moment, then try again.',
    zh: '服务繁忙，请稍候再试',
    ja: 'サービスが混み合っています。少し待ってから再試行してください。',
  },
  'failure.rate_limit_answered': {
    en: 'The model service answered {status}: {words}. Wait a moment, then try again.',
    zh: '模型服务返回 {status}：{words}。请稍候再试。',
    ja: 'モデルサービスが {status} を返しました：{words}。少し待ってから再試行してください。',
  },
  'failure.refused': {
    en: 'The model service refused the request ({status}): {words}.',
    zh: '模型服务拒绝了请求（{status}）：{words}。',
    ja: 'モデルサービスがリクエストを拒否しました（{status}）：{words}。',
  },
  'failure.endpoint_refused_key': {
    en: 'Your LLM endpoint {endpoint} refused the API key: {words}. Change the key in Settings → LLM Endpoint, or set LLM_API_KEY before starting Ostrel.',
    zh: '您的 LLM 接口 {endpoint} 拒绝了 API 密钥：{words}。请在“设置 → LLM 端点”中更换密钥，或在启动 Ostrel 前设置 LLM_API_KEY。',
    ja: 'LLM エンドポイント {endpoint} が API キーを拒否しました：{words}。「設定 → LLM エンドポイント」でキーを変更するか、Ostrel の起動前に LLM_API_KEY を設定してください。',
  },
  'failure.endpoint_not_found': {
    en: 'Your LLM endpoint {endpoint} has no chat service at that address ({status}: {words}). The Base URL usually ends in /v1, for example http://127.0.0.1:8000/v1: change it in Settings → LLM Endpoint.',
    zh: '您的 LLM 接口 {endpoint} 在该地址没有对话服务（{status}：{words}）。基础 URL 通常以 /v1 结尾，例如 http://127.0.0.1:8000/v1：请在“设置 → LLM 端点”中修改。',
    ja: 'LLM エンドポイント {endpoint} のそのアドレスにはチャットサービスがありません（{status}：{words}）。ベース URL は通常 /v1 で終わります（例：http://127.0.0.1:8000/v1）。「設定 → LLM エンドポイント」で変更してください。',
  },
  'failure.endpoint_unreachable': {
    en: 'Nothing answered at {address}: the connection was refused. Check that your model server is running there, or change the Base URL in Settings → LLM Endpoint.',
    zh: '{address} 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或在“设置 → LLM 端点”中修改基础 URL。',
    ja: '{address} から応答がありません：接続が拒否されました。モデルサーバーがそのアドレスで動作しているか確認するか、「設定 → LLM エンドポイント」でベース URL を変更してください。',
  },
  'failure.unreachable': {
    en: 'Could not connect to the model service at {address}. Check your connection and try again.',
    zh: '无法连接到 {address} 的模型服务。请检查网络后重试。',
    ja: '{address} のモデルサービスに接続できませんでした。接続を確認して再試行してください。',
  },
  'failure.no_response': {
    en: 'The model service sent no response within {seconds} seconds. Check that it is running and reachable, then try again; a server that reads long prompts slowly needs a longer wait (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS, at most 600).',
    zh: '模型服务在 {seconds} 秒内没有响应。请确认服务正在运行且可以访问，然后重试；读取长提示较慢的服务器需要更长的等待时间（LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS，最多 600）。',
    ja: 'モデルサービスから {seconds} 秒以内に応答がありませんでした。サービスが動作していて接続できることを確認してから再試行してください。長いプロンプトの読み込みが遅いサーバーには、より長い待ち時間が必要です（LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS、最大 600）。',
  },
  'failure.auth': {
    en: 'Your sign-in state or API key is invalid. Sign in again or check settings.',
    zh: '登录状态或 API Key 已失效，请重新登录或检查配置',
    ja: 'ログイン状態または API Key が無効です。再ログインするか設定を確認してください。',
  },
  'failure.empty_model_response': {
    en: 'The model service returned no content. Try again; if it keeps happening, check the model settings or gateway logs.',
    zh: '模型服务这次没有返回内容。请重试；如果持续出现，请检查模型配置或网关日志。',
    ja: 'モデルサービスから内容が返りませんでした。再試行し、続く場合はモデル設定またはゲートウェイログを確認してください。',
  },
  'failure.memory_rebuild': {
    en: 'Long-term memory needs to be rebuilt. Click Rebuild.',
    zh: '长期记忆需要重建，请点击重建',
    ja: '長期記憶の再構築が必要です。「再構築」をクリックしてください。',
  },
  'failure.model_config': {
    en: 'Model configuration issue. Check your model settings.',
    zh: '模型配置异常，请检查模型设置',
    ja: 'モデル設定に問題があります。設定を確認してください。',
  },
  'failure.core_stopped': {
    en: 'The core stopped running this request before the answer was complete.',
    zh: 'Ostrel 核心在回答完成之前停止了这次请求。',
    ja: '回答が完了する前に、Ostrel のコアがこのリクエストの実行を停止しました。',
  },
  'failure.closed_mid_answer': {
    en: 'The model service closed the connection mid-answer, before the answer was complete.',
    zh: '模型服务在回答途中关闭了连接，回答没有完成。',
    ja: 'モデルサービスが回答の途中で接続を閉じたため、回答は完了しませんでした。',
  },
  'failure.answer_stream_ended': {
    en: 'The answer stream ended before the answer was complete.',
    zh: '回答的数据流在回答完成之前就结束了。',
    ja: '回答が完了する前に、回答のストリームが終了しました。',
  },
  'failure.skill_stream_ended': {
    en: 'Skill authoring stream ended before it reached a terminal state.',
    zh: '技能编写的数据流在完成之前就结束了。',
    ja: 'スキル作成のストリームが完了する前に終了しました。',
  },
  'failure.prefix': { en: 'Error: ', zh: '错误：', ja: 'エラー：' },
  'failure.stopped': { en: 'Stopped.', zh: '已停止。', ja: '停止しました。' },
  'failure.cancelled_before_start': {
    en: 'Cancelled before it started.',
    zh: '已在开始之前取消。',
    ja: '開始する前にキャンセルされました。',
  },
  'failure.first_payload.none': {
    en: 'The model service sent no response within {seconds} seconds: it took the request but no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running and reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.',
    zh: '模型服务在 {seconds} 秒内没有响应：它接受了请求，但回答没有开始（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认服务正在运行且可以访问；对于读取长提示较慢的服务器，请调高 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS。',
    ja: 'モデルサービスから {seconds} 秒以内に応答がありませんでした：リクエストは受け付けられましたが、回答が始まりませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。サービスが動作していて接続できることを確認してください。長いプロンプトの読み込みが遅いサーバーには、LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS を大きくしてください。',
  },
  'failure.first_payload.quiet': {
    en: 'The model service kept the connection alive while it read the prompt, then sent nothing for {seconds} seconds and no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.',
    zh: '模型服务在读取提示时保持着连接，随后 {seconds} 秒内没有发送任何内容，回答也没有开始（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认它仍在运行，然后重试。',
    ja: 'モデルサービスはプロンプトを読み込む間は接続を保っていましたが、その後 {seconds} 秒間何も送らず、回答も始まりませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。まだ動作しているか確認してから再試行してください。',
  },
  'failure.first_payload.whole_wait': {
    en: 'The model service kept the connection alive but no answer began within {seconds} seconds (LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS bounds this wait, at most 3600 seconds). It may still be reading a long prompt: raise LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS, or shorten the conversation.',
    zh: '模型服务保持着连接，但在 {seconds} 秒内回答没有开始（此等待的上限由 LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 3600 秒）。它可能仍在读取很长的提示：请调高 LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS，或缩短对话。',
    ja: 'モデルサービスは接続を保っていましたが、{seconds} 秒以内に回答が始まりませんでした（この待ち時間の上限は LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 3600 秒）。長いプロンプトをまだ読み込んでいる可能性があります：LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS を大きくするか、会話を短くしてください。',
  },
  'failure.body_unfinished': {
    en: 'The model service answered but did not finish sending its answer within {seconds} seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is still running, then try again.',
    zh: '模型服务作出了回应，但没有在 {seconds} 秒内发送完它的回答（此等待由 LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。请确认它仍在运行，然后重试。',
    ja: 'モデルサービスは応答しましたが、{seconds} 秒以内に回答を送り終えませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。まだ動作しているか確認してから再試行してください。',
  },
  'failure.nothing_answered': {
    en: 'Nothing answered at {address}: the connection was refused. Check that your model server is running there, or change the Base URL.',
    zh: '{address} 没有响应：连接被拒绝。请确认您的模型服务器正在该地址运行，或修改基础 URL。',
    ja: '{address} から応答がありません：接続が拒否されました。モデルサーバーがそのアドレスで動作しているか確認するか、ベース URL を変更してください。',
  },
  'failure.closed_without_answer': {
    en: 'The model server at {address} closed the connection without sending an answer. Its own log says why (it may have failed on this request or restarted); check it, then try again.',
    zh: '{address} 的模型服务器没有发送回答就关闭了连接。原因见它自己的日志（它可能在处理这次请求时出错，或已重启）；请检查后重试。',
    ja: '{address} のモデルサーバーは回答を送らずに接続を閉じました。理由はサーバー自身のログにあります（このリクエストの処理に失敗したか、再起動した可能性があります）。確認してから再試行してください。',
  },
  'failure.max_steps': {
    en: 'Reached max steps without completion',
    zh: '已达到最大步数，任务仍未完成（AGENT_MAX_STEPS）',
    ja: 'タスクが完了しないまま、ステップ数の上限（AGENT_MAX_STEPS）に達しました',
  },
  'failure.internal_panic': {
    en: 'Internal panic in chat worker: {detail}',
    zh: 'Ostrel 核心在运行这次请求时内部出错：{detail}',
    ja: 'このリクエストの実行中に Ostrel のコアで内部エラーが発生しました：{detail}',
  },
  'failure.worker_not_started': {
    en: 'Cannot start the chat worker: {detail}',
    zh: 'Ostrel 核心无法开始运行这次请求：{detail}',
    ja: 'Ostrel のコアはこのリクエストの実行を開始できませんでした：{detail}',
  },
  'failure.tool.malformed_arguments': {
    en: 'Tool call rejected - malformed arguments',
    zh: '工具调用被拒绝：参数格式有误',
    ja: 'ツール呼び出しは拒否されました：引数の形式が正しくありません',
  },
  'failure.tool.missing_arguments': {
    en: 'Tool call rejected - empty or missing arguments',
    zh: '工具调用被拒绝：参数为空或缺失',
    ja: 'ツール呼び出しは拒否されました：引数が空か、ありません',
  },
  'failure.tool.over_limit': {
    en: 'Not run: the step asked for {count} tool calls and at most {limit} run in one step (AGENT_MAX_TOOL_CALLS_PER_STEP). Ask for this call again in the next step.',
    zh: '未运行：这一步请求了 {count} 次工具调用，而一步最多运行 {limit} 次（AGENT_MAX_TOOL_CALLS_PER_STEP）。请在下一步再次请求此调用。',
    ja: '実行されませんでした：このステップは {count} 件のツール呼び出しを求めましたが、1 ステップで実行できるのは最大 {limit} 件です（AGENT_MAX_TOOL_CALLS_PER_STEP）。次のステップでこの呼び出しをもう一度求めてください。',
  },
  'failure.tool.failed': { en: 'Tool execution failed', zh: '工具运行失败', ja: 'ツールの実行に失敗しました' },
  'failure.tool.approval_timed_out': { en: 'Approval timed out', zh: '等待审批超时', ja: '承認の待ち時間を過ぎました' },
  'failure.tool.ask_timed_out': { en: 'Ask timed out', zh: '等待回答超时', ja: '質問への回答の待ち時間を過ぎました' },
  'failure.endpoint.fetch_failed': {
    en: 'Failed to fetch models: {reason}',
    zh: '获取模型列表失败：{reason}',
    ja: 'モデル一覧の取得に失敗しました：{reason}',
  },
  'failure.endpoint.status_words': {
    en: 'Endpoint returned status {status}: {words}',
    zh: '接口返回了状态 {status}：{words}',
    ja: 'エンドポイントがステータス {status} を返しました：{words}',
  },
  'failure.endpoint.status': {
    en: 'Endpoint returned status {status}',
    zh: '接口返回了状态 {status}',
    ja: 'エンドポイントがステータス {status} を返しました',
  },
  'failure.endpoint.unreadable': {
    en: 'Failed to parse response: {detail}',
    zh: '无法解析接口的回答：{detail}',
    ja: 'エンドポイントの応答を解析できませんでした：{detail}',
  },
  'failure.endpoint.no_models_list': {
    en: "Response missing 'data' array",
    zh: "接口的回答中缺少 'data' 数组",
    ja: "エンドポイントの応答に 'data' 配列がありません",
  },
  'failure.endpoint.base_url': {
    en: "The base URL must start with http:// or https:// and the server's address, for example http://127.0.0.1:8000/v1",
    zh: '基础 URL 必须以 http:// 或 https:// 加服务器地址开头，例如 http://127.0.0.1:8000/v1',
    ja: 'ベース URL は http:// または https:// とサーバーのアドレスで始める必要があります（例：http://127.0.0.1:8000/v1）',
  },
  'failure.endpoint.key_required': {
    en: 'Custom LLM API key is required',
    zh: '需要填写自定义 LLM 的 API 密钥',
    ja: 'カスタム LLM の API キーが必要です',
  },
  'failure.endpoint.no_keyring_with_environment_key': {
    en: 'Could not save the custom LLM API key: no system keyring (Secret Service) is available ({detail}). Leave the key empty to use LLM_API_KEY from the environment, or start a keyring such as gnome-keyring.',
    zh: '无法保存自定义 LLM 的 API 密钥：没有可用的系统密钥环（Secret Service）（{detail}）。请将密钥留空以使用环境中的 LLM_API_KEY，或启动 gnome-keyring 等密钥环。',
    ja: 'カスタム LLM の API キーを保存できませんでした：システムのキーリング（Secret Service）を利用できません（{detail}）。キーを空のままにして環境の LLM_API_KEY を使うか、gnome-keyring などのキーリングを起動してください。',
  },
  'failure.endpoint.no_keyring': {
    en: 'Could not save the custom LLM API key: no system keyring (Secret Service) is available ({detail}). Start a keyring such as gnome-keyring, or set LLM_API_KEY in the environment, restart Ostrel and save the endpoint without a key.',
    zh: '无法保存自定义 LLM 的 API 密钥：没有可用的系统密钥环（Secret Service）（{detail}）。请启动 gnome-keyring 等密钥环，或在环境中设置 LLM_API_KEY，重启 Ostrel 后不填密钥保存接口。',
    ja: 'カスタム LLM の API キーを保存できませんでした：システムのキーリング（Secret Service）を利用できません（{detail}）。gnome-keyring などのキーリングを起動するか、環境に LLM_API_KEY を設定して Ostrel を再起動し、キーなしでエンドポイントを保存してください。',
  },
  'failure.endpoint.key_not_saved': {
    en: 'Could not save the custom LLM API key in the system keyring: {detail}',
    zh: '无法将自定义 LLM 的 API 密钥保存到系统密钥环：{detail}',
    ja: 'カスタム LLM の API キーをシステムのキーリングに保存できませんでした：{detail}',
  },
  'failure.endpoint.key_not_removed': {
    en: 'Could not remove the custom LLM API key from the system keyring: {detail}',
    zh: '无法从系统密钥环中删除自定义 LLM 的 API 密钥：{detail}',
    ja: 'カスタム LLM の API キーをシステムのキーリングから削除できませんでした：{detail}',
  },
  'failure.open.not_found': { en: 'File not found: {path}', zh: '找不到文件：{path}', ja: 'ファイルが見つかりません：{path}' },
  'failure.open.no_display': {
    en: "Nothing can be opened on the core's desktop: the core runs without a display (neither DISPLAY nor WAYLAND_DISPLAY is set)",
    zh: 'Ostrel 核心所在的桌面无法打开任何内容：核心在没有显示器的环境中运行（DISPLAY 和 WAYLAND_DISPLAY 都未设置）',
    ja: 'Ostrel のコアのデスクトップでは何も開けません：コアはディスプレイのない環境で動作しています（DISPLAY も WAYLAND_DISPLAY も設定されていません）',
  },
  'failure.open.address_kind': {
    en: 'Only http, https, mailto and tel addresses can be opened',
    zh: '只能打开 http、https、mailto 和 tel 地址',
    ja: '開けるのは http、https、mailto、tel のアドレスだけです',
  },
  'failure.upload.too_large': {
    en: "'{name}' is {size}; an attachment can be at most {limit}",
    zh: '“{name}”的大小为 {size}；附件最大为 {limit}',
    ja: '「{name}」は {size} です。添付ファイルは最大 {limit} までです',
  },
  'failure.upload.type': {
    en: "'{name}' is not a file type that can be sent as an attachment ({types})",
    zh: '“{name}”不是可以作为附件发送的文件类型（{types}）',
    ja: '「{name}」は添付ファイルとして送れる種類のファイルではありません（{types}）',
  },
  'failure.upload.empty': { en: "'{name}' is empty", zh: '“{name}”是空文件', ja: '「{name}」は空です' },
  'failure.upload.too_many': {
    en: 'at most {count} uploads can be in progress at once; wait for one to finish',
    zh: '同时最多只能进行 {count} 个上传；请等其中一个完成',
    ja: '同時に進められるアップロードは最大 {count} 件です。どれかが終わるまで待ってください',
  },
  'failure.upload.not_saved': { en: "cannot save '{name}': {detail}", zh: '无法保存“{name}”：{detail}', ja: '「{name}」を保存できません：{detail}' },
  'failure.upload.not_written': { en: "cannot write '{name}': {detail}", zh: '无法写入“{name}”：{detail}', ja: '「{name}」を書き込めません：{detail}' },
  'failure.upload.folder_not_written': {
    en: "cannot write into '{path}': {detail}",
    zh: '无法写入文件夹“{path}”：{detail}',
    ja: 'フォルダー「{path}」に書き込めません：{detail}',
  },
  'failure.upload.folder_not_created': {
    en: "cannot create the folder '{path}': {detail}",
    zh: '无法创建文件夹“{path}”：{detail}',
    ja: 'フォルダー「{path}」を作成できません：{detail}',
  },
  'failure.generic': {
    en: 'Something went wrong. Try again later; details were written to the logs.',
    zh: '发生异常，请稍后重试；详情已记录到日志',
    ja: '問題が発生しました。後ほど再試行してください。詳細はログに記録されています。',
  },
};
