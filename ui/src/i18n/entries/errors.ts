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
  // A service the page would call that the region's configuration gives no address (a relative one would reach the core).
  'service.noAddress.fileShare': {
    en: 'The file share service has no address in this build.',
    zh: '此版本没有配置文件分享服务的地址。',
    ja: 'このビルドにはファイル共有サービスのアドレスが設定されていません。',
  },
  'service.noAddress.openPlatform': {
    en: 'The open platform service has no address in this build.',
    zh: '此版本没有配置开放平台服务的地址。',
    ja: 'このビルドにはオープンプラットフォームサービスのアドレスが設定されていません。',
  },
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
  'failure.prefix': { en: 'Error: ', zh: '错误：', ja: 'エラー：' },
  'failure.generic': {
    en: 'Something went wrong. Try again later; details were written to the logs.',
    zh: '发生异常，请稍后重试；详情已记录到日志',
    ja: '問題が発生しました。後ほど再試行してください。詳細はログに記録されています。',
  },
};
