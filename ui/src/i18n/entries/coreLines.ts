// The core's fixed lines, the one table the page words them by (ui/src/errors/coreLines.ts):
// a row is a line's entry, its English the line as the core sends and stores it. A `{name}` in it
// stands for what the line carries (seconds, an address, a file's name, the server's or the
// system's own words); it goes into the line in Chinese or Japanese as it came, and only a
// `{reason}` or a `{summary}` that is itself a line of the table is worded too, and an `{action}`
// by the action words at the end. A line to word is one row here.
// Loaded with the code that shows the lines, not with the page's first script.
import { addCoreLines, CANCELLED_BEFORE_START_LINE, CORE_LINE_ACTION } from '../../errors/coreLines';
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
  // Why the core did not send a prompt (its words after "MODEL_PROVIDER_ERROR:"): what does not fit the model's window.
  'line.fit.message_counted': {
    en: 'Your message ({chars} characters) does not fit in the model\'s context window of {window} tokens: at most {most} of them hold a prompt beside the answer, the agent\'s instructions and tool definitions take {fixed} of them as the server counts them, which leaves {left} for the message, and the server counts {tokens} in the message with the notes the agent sends beside it. Shorten the message or send it in parts, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '您的消息（{chars} 个字符）放不进模型 {window} 个词元的上下文窗口：其中最多 {most} 个词元可在回答之外容纳提示，按服务器的计数，智能体的指令和工具定义占用其中 {fixed} 个，给消息留下 {left} 个，而服务器数出消息连同智能体随附的说明共有 {tokens} 个词元。请缩短消息或分几次发送，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'メッセージ（{chars} 文字）は、モデルのコンテキストウィンドウ（{window} トークン）に収まりません：回答のほかにプロンプトに使えるのは最大 {most} トークンで、サーバーの数え方ではエージェントの指示とツール定義がそのうち {fixed} トークンを占めるため、メッセージに残るのは {left} トークンですが、サーバーはメッセージとエージェントが添えるメモを合わせて {tokens} トークンと数えました。メッセージを短くするか分けて送ってください。または、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.message_room_counted': {
    en: 'Your message ({chars} characters, about {tokens} tokens by the program\'s estimate) does not fit in the model\'s context window of {window} tokens: at most {most} of them hold a prompt beside the answer, and the agent\'s instructions and tool definitions take {fixed} of them as the server counts them, which leaves {left} for the message and the notes the agent sends beside it. Shorten the message or send it in parts, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '您的消息（{chars} 个字符，按程序的估计约 {tokens} 个词元）放不进模型 {window} 个词元的上下文窗口：其中最多 {most} 个词元可在回答之外容纳提示，按服务器的计数，智能体的指令和工具定义占用其中 {fixed} 个，给消息和智能体随附的说明留下 {left} 个。请缩短消息或分几次发送，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'メッセージ（{chars} 文字、プログラムの見積もりで約 {tokens} トークン）は、モデルのコンテキストウィンドウ（{window} トークン）に収まりません：回答のほかにプロンプトに使えるのは最大 {most} トークンで、サーバーの数え方ではエージェントの指示とツール定義がそのうち {fixed} トークンを占めるため、メッセージとエージェントが添えるメモに残るのは {left} トークンです。メッセージを短くするか分けて送ってください。または、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.message_room': {
    en: 'Your message ({chars} characters, about {tokens} tokens by the program\'s estimate) does not fit in the model\'s context window of {window} tokens: at most {most} of them hold a prompt beside the answer, and by the program\'s estimate the agent\'s instructions, the tool definitions and the rest of the request leave about {left} of them for it. Shorten the message or send it in parts, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '您的消息（{chars} 个字符，按程序的估计约 {tokens} 个词元）放不进模型 {window} 个词元的上下文窗口：其中最多 {most} 个词元可在回答之外容纳提示，而按程序的估计，智能体的指令、工具定义和请求的其余部分只给消息留下约 {left} 个。请缩短消息或分几次发送，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'メッセージ（{chars} 文字、プログラムの見積もりで約 {tokens} トークン）は、モデルのコンテキストウィンドウ（{window} トークン）に収まりません：回答のほかにプロンプトに使えるのは最大 {most} トークンで、プログラムの見積もりでは、エージェントの指示、ツール定義、リクエストの残りの部分を除くと、メッセージに残るのは約 {left} トークンです。メッセージを短くするか分けて送ってください。または、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.message_no_room': {
    en: 'Your message ({chars} characters, about {tokens} tokens by the program\'s estimate) does not fit in the model\'s context window of {window} tokens: at most {most} of them hold a prompt beside the answer, and by the program\'s estimate the agent\'s instructions, the tool definitions and the rest of the request leave it no room. Shorten the message or send it in parts, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '您的消息（{chars} 个字符，按程序的估计约 {tokens} 个词元）放不进模型 {window} 个词元的上下文窗口：其中最多 {most} 个词元可在回答之外容纳提示，而按程序的估计，智能体的指令、工具定义和请求的其余部分没有给消息留下任何空间。请缩短消息或分几次发送，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'メッセージ（{chars} 文字、プログラムの見積もりで約 {tokens} トークン）は、モデルのコンテキストウィンドウ（{window} トークン）に収まりません：回答のほかにプロンプトに使えるのは最大 {most} トークンで、プログラムの見積もりでは、エージェントの指示、ツール定義、リクエストの残りの部分だけで埋まり、メッセージの入る余地がありません。メッセージを短くするか分けて送ってください。または、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.fixed_counted': {
    en: 'The model\'s context window is {window} tokens, but the server counted {counted} tokens in the prompt, and even the agent\'s instructions and tool definitions alone leave no room for a message beside the answer. Use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，但服务器在提示中数出了 {counted} 个词元，仅智能体的指令和工具定义就已占满回答之外的空间，放不下任何消息。请使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンですが、サーバーはプロンプトを {counted} トークンと数えました。エージェントの指示とツール定義だけで、回答のほかにメッセージを入れる余地がありません。コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.fixed_part': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer, but the agent\'s instructions and tool definitions alone take {fixed} tokens as the server counts them, so no message fits beside them. Use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示，但按服务器的计数，仅智能体的指令和工具定义就占用 {fixed} 个词元，因此放不下任何消息。请使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンですが、サーバーの数え方では、エージェントの指示とツール定義だけで {fixed} トークンを占めるため、メッセージを入れる余地がありません。コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.fixed_estimated': {
    en: 'The model\'s context window is {window} tokens, but the agent\'s instructions and tool definitions alone need about {fixed} tokens by the program\'s estimate, so no message fits beside them. Use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，但按程序的估计，仅智能体的指令和工具定义就需要约 {fixed} 个词元，因此放不下任何消息。请使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンですが、プログラムの見積もりでは、エージェントの指示とツール定義だけで約 {fixed} トークンが必要なため、メッセージを入れる余地がありません。コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_result': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take {fixed} as the server counts them, and the result of the `{tool}` call (about {tokens} tokens even cut to its head) does not fit beside them. Ask for a smaller part of it, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按服务器的计数，智能体的指令和工具定义占 {fixed} 个，而 `{tool}` 调用的结果（即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请只请求其中较小的一部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。サーバーの数え方では、エージェントの指示とツール定義が {fixed} トークンを占め、`{tool}` 呼び出しの結果（先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。その一部だけを求めるか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_result_estimated': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} by the program\'s estimate, and the result of the `{tool}` call (about {tokens} tokens even cut to its head) does not fit beside them. Ask for a smaller part of it, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按程序的估计，智能体的指令和工具定义约占 {fixed} 个，而 `{tool}` 调用的结果（即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请只请求其中较小的一部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。プログラムの見積もりでは、エージェントの指示とツール定義が約 {fixed} トークンを占め、`{tool}` 呼び出しの結果（先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。その一部だけを求めるか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_result_unnamed': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take {fixed} as the server counts them, and the result of a tool call (about {tokens} tokens even cut to its head) does not fit beside them. Ask for a smaller part of it, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按服务器的计数，智能体的指令和工具定义占 {fixed} 个，而一次工具调用的结果（即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请只请求其中较小的一部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。サーバーの数え方では、エージェントの指示とツール定義が {fixed} トークンを占め、ツール呼び出しの結果（先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。その一部だけを求めるか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_result_unnamed_estimated': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} by the program\'s estimate, and the result of a tool call (about {tokens} tokens even cut to its head) does not fit beside them. Ask for a smaller part of it, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按程序的估计，智能体的指令和工具定义约占 {fixed} 个，而一次工具调用的结果（即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请只请求其中较小的一部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。プログラムの見積もりでは、エージェントの指示とツール定義が約 {fixed} トークンを占め、ツール呼び出しの結果（先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。その一部だけを求めるか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_results': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take {fixed} as the server counts them, and the {results} tool results the request carries (the largest, of `{tool}`, about {tokens} tokens even cut to its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按服务器的计数，智能体的指令和工具定义占 {fixed} 个，而请求携带的 {results} 个工具结果（其中最大的来自 `{tool}`，即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请一次请求更少或更小的部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。サーバーの数え方では、エージェントの指示とツール定義が {fixed} トークンを占め、リクエストに含まれる {results} 件のツール結果（最大のものは `{tool}` のもので、先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。一度に求める部分を少なく、または小さくするか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_results_estimated': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} by the program\'s estimate, and the {results} tool results the request carries (the largest, of `{tool}`, about {tokens} tokens even cut to its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按程序的估计，智能体的指令和工具定义约占 {fixed} 个，而请求携带的 {results} 个工具结果（其中最大的来自 `{tool}`，即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请一次请求更少或更小的部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。プログラムの見積もりでは、エージェントの指示とツール定義が約 {fixed} トークンを占め、リクエストに含まれる {results} 件のツール結果（最大のものは `{tool}` のもので、先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。一度に求める部分を少なく、または小さくするか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_results_unnamed': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take {fixed} as the server counts them, and the {results} tool results the request carries (the largest, of a tool, about {tokens} tokens even cut to its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按服务器的计数，智能体的指令和工具定义占 {fixed} 个，而请求携带的 {results} 个工具结果（其中最大的一个即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请一次请求更少或更小的部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。サーバーの数え方では、エージェントの指示とツール定義が {fixed} トークンを占め、リクエストに含まれる {results} 件のツール結果（最大のものは先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。一度に求める部分を少なく、または小さくするか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.tool_results_unnamed_estimated': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} by the program\'s estimate, and the {results} tool results the request carries (the largest, of a tool, about {tokens} tokens even cut to its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按程序的估计，智能体的指令和工具定义约占 {fixed} 个，而请求携带的 {results} 个工具结果（其中最大的一个即使只保留开头也约有 {tokens} 个词元）放不进剩下的空间。请一次请求更少或更小的部分，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。プログラムの見積もりでは、エージェントの指示とツール定義が約 {fixed} トークンを占め、リクエストに含まれる {results} 件のツール結果（最大のものは先頭だけに切り詰めても約 {tokens} トークン）が残りに収まりません。一度に求める部分を少なく、または小さくするか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.conversation': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take {fixed} as the server counts them, and the conversation (about {whole} tokens with them) does not fit beside them even with its older messages left out. Start a new chat, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按服务器的计数，智能体的指令和工具定义占 {fixed} 个，而对话（连同它们约 {whole} 个词元）即使省去较早的消息也放不进剩下的空间。请开始新的对话，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。サーバーの数え方では、エージェントの指示とツール定義が {fixed} トークンを占め、会話（それらを含めて約 {whole} トークン）は、古いメッセージを省いても残りに収まりません。新しいチャットを始めるか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.conversation_estimated': {
    en: 'The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} by the program\'s estimate, and the conversation (about {whole} tokens with them) does not fit beside them even with its older messages left out. Start a new chat, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    zh: '模型的上下文窗口为 {window} 个词元，其中最多 {most} 个可在回答之外容纳提示；按程序的估计，智能体的指令和工具定义约占 {fixed} 个，而对话（连同它们约 {whole} 个词元）即使省去较早的消息也放不进剩下的空间。请开始新的对话，或使用上下文窗口更长的模型；如果模型允许，也可以用更大的上下文大小启动模型服务器。',
    ja: 'モデルのコンテキストウィンドウは {window} トークンで、回答のほかにプロンプトに使えるのは最大 {most} トークンです。プログラムの見積もりでは、エージェントの指示とツール定義が約 {fixed} トークンを占め、会話（それらを含めて約 {whole} トークン）は、古いメッセージを省いても残りに収まりません。新しいチャットを始めるか、コンテキストウィンドウの長いモデルを使うか、モデルが対応していれば、より大きなコンテキストサイズでモデルサーバーを起動してください。',
  },
  'line.fit.input_budget': {
    en: 'The message does not fit in the model\'s input budget: with the system prompt and the tool definitions it needs about {needed} estimated tokens, and LLM_INPUT_TOKEN_BUDGET is {budget}. Shorten the message or raise LLM_INPUT_TOKEN_BUDGET.',
    zh: '消息放不进模型的输入预算：连同系统提示和工具定义，估计约需 {needed} 个词元，而 LLM_INPUT_TOKEN_BUDGET 为 {budget}。请缩短消息或调高 LLM_INPUT_TOKEN_BUDGET。',
    ja: 'メッセージがモデルの入力予算に収まりません：システムプロンプトとツール定義を合わせると推定で約 {needed} トークンが必要ですが、LLM_INPUT_TOKEN_BUDGET は {budget} です。メッセージを短くするか、LLM_INPUT_TOKEN_BUDGET を大きくしてください。',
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
  // A turn the user ended by declining an approval (stored in the reply language of its turn: the other
  // forms are below), with what the approval would have done: the proposal's summary, its `{command}`
  // and the names it carries as they came, and its `{action}` by the action words below.
  'line.approval.declined_plain': {
    en: 'Cancelled the operation because you rejected the approval. No changes were applied.',
    zh: '已按你的选择取消本次操作，未执行任何变更。',
    ja: '承認が却下されたため、この操作をキャンセルしました。変更は実行していません。',
  },
  'line.approval.declined_action': {
    en: 'Cancelled the {action} operation because you rejected the approval. No changes were applied.',
    zh: '已按你的选择取消本次“{action}”操作，未执行任何变更。',
    ja: '承認が却下されたため、「{action}」の操作をキャンセルしました。変更は実行していません。',
  },
  'line.approval.declined': {
    en: 'Cancelled the {action} operation because you rejected the approval. No changes were applied: {summary}',
    zh: '已按你的选择取消本次“{action}”操作，未执行变更：{summary}',
    ja: '承認が却下されたため、「{action}」の操作をキャンセルしました。変更は実行していません：{summary}',
  },
  'line.approval.summary.run_command': {
    en: 'Run local command {command}',
    zh: '运行本地命令 {command}',
    ja: 'ローカルコマンド {command} を実行',
  },
  'line.approval.summary.start_command': {
    en: 'Start background command {command}',
    zh: '启动后台命令 {command}',
    ja: 'バックグラウンドコマンド {command} を開始',
  },
  'line.approval.summary.run_python': {
    en: 'Run Python script {name}',
    zh: '运行 Python 脚本 {name}',
    ja: 'Python スクリプト {name} を実行',
  },
  'line.approval.summary.office_builder': {
    en: 'Run the Office builder {name} with the bundled Office runtime.',
    zh: '用内置的 Office 运行环境运行 Office 生成程序 {name}。',
    ja: '同梱の Office 実行環境で Office ビルダー {name} を実行します。',
  },
  'line.approval.summary.mcp_register_http': {
    en: 'Register streamable HTTP MCP server \'{name}\' at {url}',
    zh: '在 {url} 注册流式 HTTP 的 MCP 服务器“{name}”',
    ja: '{url} のストリーミング HTTP の MCP サーバー「{name}」を登録',
  },
  'line.approval.summary.mcp_install_npx': {
    en: 'Install MCP server \'{name}\' via npx package \'{package}\'',
    zh: '通过 npx 软件包“{package}”安装 MCP 服务器“{name}”',
    ja: 'npx パッケージ「{package}」で MCP サーバー「{name}」をインストール',
  },
  'line.approval.summary.mcp_install_command': {
    en: 'Install MCP server \'{name}\' via command \'{command}\'',
    zh: '通过命令“{command}”安装 MCP 服务器“{name}”',
    ja: 'コマンド「{command}」で MCP サーバー「{name}」をインストール',
  },
  'line.approval.summary.mcp_enable': {
    en: 'Enable MCP server \'{name}\'.',
    zh: '启用 MCP 服务器“{name}”。',
    ja: 'MCP サーバー「{name}」を有効にします。',
  },
  'line.approval.summary.mcp_disable': {
    en: 'Disable MCP server \'{name}\'.',
    zh: '停用 MCP 服务器“{name}”。',
    ja: 'MCP サーバー「{name}」を無効にします。',
  },
  'line.approval.summary.mcp_delete': {
    en: 'Delete MCP server \'{name}\'.',
    zh: '删除 MCP 服务器“{name}”。',
    ja: 'MCP サーバー「{name}」を削除します。',
  },
  'line.approval.summary.mcp_refresh': {
    en: 'Refresh MCP server \'{name}\' tool snapshot.',
    zh: '刷新 MCP 服务器“{name}”的工具快照。',
    ja: 'MCP サーバー「{name}」のツールのスナップショットを更新します。',
  },
  'line.approval.summary.mcp_refresh_all': {
    en: 'Refresh installed MCP server tool snapshots.',
    zh: '刷新已安装的 MCP 服务器的工具快照。',
    ja: 'インストール済みの MCP サーバーのツールのスナップショットを更新します。',
  },
  'line.approval.summary.mcp_change': {
    en: 'Mutate MCP server \'{name}\'.',
    zh: '更改 MCP 服务器“{name}”。',
    ja: 'MCP サーバー「{name}」を変更します。',
  },
  'line.approval.summary.skill_create_basic': {
    en: 'Create user skill \'{name}\' from the basic template with {writes} planned write(s) and {removals} planned removal(s).',
    zh: '用基础模板创建用户技能“{name}”，计划写入 {writes} 个文件、删除 {removals} 个文件。',
    ja: '基本テンプレートからユーザースキル「{name}」を作成します（書き込み予定 {writes} 件、削除予定 {removals} 件）。',
  },
  'line.approval.summary.skill_create_python': {
    en: 'Create user skill \'{name}\' from the python template with {writes} planned write(s) and {removals} planned removal(s).',
    zh: '用 Python 模板创建用户技能“{name}”，计划写入 {writes} 个文件、删除 {removals} 个文件。',
    ja: 'Python テンプレートからユーザースキル「{name}」を作成します（書き込み予定 {writes} 件、削除予定 {removals} 件）。',
  },
  'line.approval.summary.skill_fork': {
    en: 'Fork official skill \'{official}\' into user skill \'{name}\' and apply the requested changes.',
    zh: '将官方技能“{official}”复制为用户技能“{name}”，并应用所请求的更改。',
    ja: '公式スキル「{official}」をユーザースキル「{name}」として複製し、求められた変更を適用します。',
  },
  'line.approval.summary.skill_fork_changes': {
    en: 'Fork official skill \'{official}\' into user skill \'{name}\' and apply {count} requested change(s): {changes}.',
    zh: '将官方技能“{official}”复制为用户技能“{name}”，并应用所请求的 {count} 项更改：{changes}。',
    ja: '公式スキル「{official}」をユーザースキル「{name}」として複製し、求められた {count} 件の変更を適用します：{changes}。',
  },
  'line.approval.summary.skill_update_user': {
    en: 'Update user skill \'{name}\' with {writes} planned write(s) and {removals} planned removal(s).',
    zh: '更新用户技能“{name}”，计划写入 {writes} 个文件、删除 {removals} 个文件。',
    ja: 'ユーザースキル「{name}」を更新します（書き込み予定 {writes} 件、削除予定 {removals} 件）。',
  },
  'line.approval.summary.skill_update_official': {
    en: 'Update official skill \'{name}\' with {writes} planned write(s) and {removals} planned removal(s).',
    zh: '更新官方技能“{name}”，计划写入 {writes} 个文件、删除 {removals} 个文件。',
    ja: '公式スキル「{name}」を更新します（書き込み予定 {writes} 件、削除予定 {removals} 件）。',
  },
  'line.approval.summary.skill_enable_user': {
    en: 'Enable user skill \'{name}\'. It will become available for loading again.',
    zh: '启用用户技能“{name}”，它将可以再次加载。',
    ja: 'ユーザースキル「{name}」を有効にします。再び読み込めるようになります。',
  },
  'line.approval.summary.skill_enable_official': {
    en: 'Enable official skill \'{name}\'. It will become available for loading again.',
    zh: '启用官方技能“{name}”，它将可以再次加载。',
    ja: '公式スキル「{name}」を有効にします。再び読み込めるようになります。',
  },
  'line.approval.summary.skill_disable_user': {
    en: 'Disable user skill \'{name}\'. Any loaded sessions using it will be unloaded.',
    zh: '停用用户技能“{name}”，已加载它的会话将卸载它。',
    ja: 'ユーザースキル「{name}」を無効にします。読み込んでいるセッションからは外されます。',
  },
  'line.approval.summary.skill_disable_official': {
    en: 'Disable official skill \'{name}\'. Any loaded sessions using it will be unloaded.',
    zh: '停用官方技能“{name}”，已加载它的会话将卸载它。',
    ja: '公式スキル「{name}」を無効にします。読み込んでいるセッションからは外されます。',
  },
  'line.approval.summary.skill_delete': {
    en: 'Delete user skill \'{name}\' and move it into Ostrel\'s skill trash.',
    zh: '删除用户技能“{name}”，并将它移到 Ostrel 的技能回收站。',
    ja: 'ユーザースキル「{name}」を削除し、Ostrel のスキルのごみ箱に移します。',
  },
  'line.approval.summary.skill_install_package': {
    en: 'Install skill package \'{path}\' into user skill \'{name}\'.',
    zh: '将技能包“{path}”安装为用户技能“{name}”。',
    ja: 'スキルパッケージ「{path}」をユーザースキル「{name}」としてインストールします。',
  },
  'line.approval.summary.skill_install_package_replace': {
    en: 'Install skill package \'{path}\' into user skill \'{name}\' and replace the existing user skill.',
    zh: '将技能包“{path}”安装为用户技能“{name}”，并替换现有的用户技能。',
    ja: 'スキルパッケージ「{path}」をユーザースキル「{name}」としてインストールし、既存のユーザースキルを置き換えます。',
  },
  'line.approval.summary.skill_install_folder': {
    en: 'Install staged skill directory \'{path}\' into user skill \'{name}\'.',
    zh: '将准备好的技能文件夹“{path}”安装为用户技能“{name}”。',
    ja: '準備済みのスキルフォルダー「{path}」をユーザースキル「{name}」としてインストールします。',
  },
  'line.approval.summary.skill_install_folder_replace': {
    en: 'Install staged skill directory \'{path}\' into user skill \'{name}\' and replace the existing user skill.',
    zh: '将准备好的技能文件夹“{path}”安装为用户技能“{name}”，并替换现有的用户技能。',
    ja: '準備済みのスキルフォルダー「{path}」をユーザースキル「{name}」としてインストールし、既存のユーザースキルを置き換えます。',
  },
  'line.approval.summary.skill_system_sync': {
    en: 'Sync skill \'{name}\' dependencies into Ostrel system Python {version}',
    zh: '将技能“{name}”的依赖同步到 Ostrel 的系统 Python {version}',
    ja: 'スキル「{name}」の依存関係を Ostrel のシステム Python {version} に同期',
  },
  'line.approval.summary.skill_system_sync_packages': {
    en: 'Sync skill \'{name}\' dependencies into Ostrel system Python {version}: {packages}',
    zh: '将技能“{name}”的依赖同步到 Ostrel 的系统 Python {version}：{packages}',
    ja: 'スキル「{name}」の依存関係を Ostrel のシステム Python {version} に同期：{packages}',
  },
  'line.approval.summary.skill_session_prepare': {
    en: 'Prepare the current session runtime for skill \'{name}\' using managed Python {version}',
    zh: '用托管的 Python {version} 为技能“{name}”准备当前会话的运行环境',
    ja: '管理対象の Python {version} で、スキル「{name}」のために現在のセッションの実行環境を準備',
  },
  'line.approval.summary.skill_session_sync': {
    en: 'Sync {count} Python dependency(s) for skill \'{name}\' in the current session runtime: {packages}',
    zh: '在当前会话的运行环境中为技能“{name}”同步 {count} 个 Python 依赖：{packages}',
    ja: '現在のセッションの実行環境で、スキル「{name}」の Python の依存関係 {count} 件を同期：{packages}',
  },
  'line.approval.summary.runtime_bootstrap': {
    en: 'Prepare the bundled uv bootstrap for the managed runtime root',
    zh: '为托管运行环境的根目录准备内置的 uv 引导程序',
    ja: '管理対象の実行環境のルートに、同梱の uv ブートストラップを準備',
  },
  'line.approval.summary.runtime_python_reuse': {
    en: 'Reuse Ostrel managed Python {version} for the current build profile',
    zh: '为当前的构建配置继续使用 Ostrel 托管的 Python {version}',
    ja: '現在のビルドプロファイルで、Ostrel が管理する Python {version} を再利用',
  },
  'line.approval.summary.runtime_python_install': {
    en: 'Install Ostrel managed Python {version} for the current build profile',
    zh: '为当前的构建配置安装 Ostrel 托管的 Python {version}',
    ja: '現在のビルドプロファイル用に、Ostrel が管理する Python {version} をインストール',
  },
  'line.approval.summary.runtime_session_existing': {
    en: 'Prepare the current session runtime using existing Ostrel managed Python {version}',
    zh: '用已有的 Ostrel 托管 Python {version} 准备当前会话的运行环境',
    ja: '既存の Ostrel 管理の Python {version} で、現在のセッションの実行環境を準備',
  },
  'line.approval.summary.runtime_session_install': {
    en: 'Install Ostrel managed Python {version} and prepare the current session runtime',
    zh: '安装 Ostrel 托管的 Python {version}，并准备当前会话的运行环境',
    ja: 'Ostrel 管理の Python {version} をインストールし、現在のセッションの実行環境を準備',
  },
  'line.approval.summary.runtime_sync_existing': {
    en: 'Prepare the current session runtime using existing Ostrel managed Python {version} and sync {count} package(s)',
    zh: '用已有的 Ostrel 托管 Python {version} 准备当前会话的运行环境，并同步 {count} 个软件包',
    ja: '既存の Ostrel 管理の Python {version} で現在のセッションの実行環境を準備し、パッケージ {count} 件を同期',
  },
  'line.approval.summary.runtime_sync_existing_packages': {
    en: 'Prepare the current session runtime using existing Ostrel managed Python {version} and sync {count} package(s): {packages}',
    zh: '用已有的 Ostrel 托管 Python {version} 准备当前会话的运行环境，并同步 {count} 个软件包：{packages}',
    ja: '既存の Ostrel 管理の Python {version} で現在のセッションの実行環境を準備し、パッケージ {count} 件を同期：{packages}',
  },
  'line.approval.summary.runtime_sync_install': {
    en: 'Install Ostrel managed Python {version}, prepare the current session runtime, and sync {count} package(s)',
    zh: '安装 Ostrel 托管的 Python {version}，准备当前会话的运行环境，并同步 {count} 个软件包',
    ja: 'Ostrel 管理の Python {version} をインストールし、現在のセッションの実行環境を準備して、パッケージ {count} 件を同期',
  },
  'line.approval.summary.runtime_sync_install_packages': {
    en: 'Install Ostrel managed Python {version}, prepare the current session runtime, and sync {count} package(s): {packages}',
    zh: '安装 Ostrel 托管的 Python {version}，准备当前会话的运行环境，并同步 {count} 个软件包：{packages}',
    ja: 'Ostrel 管理の Python {version} をインストールし、現在のセッションの実行環境を準備して、パッケージ {count} 件を同期：{packages}',
  },
  'line.approval.summary.runtime_rebuild_existing': {
    en: 'Rebuild the current session runtime using existing Ostrel managed Python {version} and sync {count} package(s)',
    zh: '用已有的 Ostrel 托管 Python {version} 重建当前会话的运行环境，并同步 {count} 个软件包',
    ja: '既存の Ostrel 管理の Python {version} で現在のセッションの実行環境を作り直し、パッケージ {count} 件を同期',
  },
  'line.approval.summary.runtime_rebuild_existing_packages': {
    en: 'Rebuild the current session runtime using existing Ostrel managed Python {version} and sync {count} package(s): {packages}',
    zh: '用已有的 Ostrel 托管 Python {version} 重建当前会话的运行环境，并同步 {count} 个软件包：{packages}',
    ja: '既存の Ostrel 管理の Python {version} で現在のセッションの実行環境を作り直し、パッケージ {count} 件を同期：{packages}',
  },
  'line.approval.summary.runtime_rebuild_install': {
    en: 'Install Ostrel managed Python {version}, rebuild the current session runtime, and sync {count} package(s)',
    zh: '安装 Ostrel 托管的 Python {version}，重建当前会话的运行环境，并同步 {count} 个软件包',
    ja: 'Ostrel 管理の Python {version} をインストールし、現在のセッションの実行環境を作り直して、パッケージ {count} 件を同期',
  },
  'line.approval.summary.runtime_rebuild_install_packages': {
    en: 'Install Ostrel managed Python {version}, rebuild the current session runtime, and sync {count} package(s): {packages}',
    zh: '安装 Ostrel 托管的 Python {version}，重建当前会话的运行环境，并同步 {count} 个软件包：{packages}',
    ja: 'Ostrel 管理の Python {version} をインストールし、現在のセッションの実行環境を作り直して、パッケージ {count} 件を同期：{packages}',
  },
  'line.approval.summary.runtime_prepare': {
    en: 'Prepare Ostrel Python {version} runtime for the current session',
    zh: '为当前会话准备 Ostrel 的 Python {version} 运行环境',
    ja: '現在のセッション用に Ostrel の Python {version} の実行環境を準備',
  },
  'line.approval.summary.runtime_prepare_sync': {
    en: 'Prepare Ostrel Python {version} runtime for the current session and sync {count} package(s)',
    zh: '为当前会话准备 Ostrel 的 Python {version} 运行环境，并同步 {count} 个软件包',
    ja: '現在のセッション用に Ostrel の Python {version} の実行環境を準備し、パッケージ {count} 件を同期',
  },
  'line.approval.summary.runtime_prepare_sync_packages': {
    en: 'Prepare Ostrel Python {version} runtime for the current session and sync {count} package(s): {packages}',
    zh: '为当前会话准备 Ostrel 的 Python {version} 运行环境，并同步 {count} 个软件包：{packages}',
    ja: '現在のセッション用に Ostrel の Python {version} の実行環境を準備し、パッケージ {count} 件を同期：{packages}',
  },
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
  'line.open.not_found_checked': {
    en: 'File not found: {path} (checked {where} and other locations)',
    zh: '找不到文件：{path}（已查找 {where} 和其他位置）',
    ja: 'ファイルが見つかりません：{path}（{where} ほかの場所を確認しました）',
  },
  'line.open.link_out': {
    en: 'Refused {path}: {reason}',
    zh: '已拒绝打开 {path}：{reason}',
    ja: '{path} を開くことを拒否しました：{reason}',
  },
  'line.open.ambiguous': {
    en: 'Relative path \'{path}\' is ambiguous across multiple local roots',
    zh: '相对路径“{path}”在多个本地根目录中都能找到，无法确定指的是哪一个',
    ja: '相対パス「{path}」は複数のローカルルートに当てはまり、どれを指すか決められません',
  },
  'line.open.folder_in_browser': {
    en: '\'{name}\' cannot be opened in the browser: it is a folder. The browser previews or downloads files of at most 100 MB; open others from the session folder on the core\'s machine.',
    zh: '“{name}”无法在浏览器中打开：它是一个文件夹。浏览器只能预览或下载不超过 100 MB 的文件；其他内容请在 Ostrel 核心所在机器的会话文件夹中打开。',
    ja: '「{name}」はブラウザーでは開けません：フォルダーです。ブラウザーでプレビューまたはダウンロードできるのは 100 MB 以下のファイルだけです。それ以外は、Ostrel のコアが動いているマシンのセッションフォルダーから開いてください。',
  },
  'line.open.too_large_in_browser': {
    en: '\'{name}\' cannot be opened in the browser: it is larger than 100 MB. The browser previews or downloads files of at most 100 MB; open others from the session folder on the core\'s machine.',
    zh: '“{name}”无法在浏览器中打开：它大于 100 MB。浏览器只能预览或下载不超过 100 MB 的文件；其他内容请在 Ostrel 核心所在机器的会话文件夹中打开。',
    ja: '「{name}」はブラウザーでは開けません：100 MB を超えています。ブラウザーでプレビューまたはダウンロードできるのは 100 MB 以下のファイルだけです。それ以外は、Ostrel のコアが動いているマシンのセッションフォルダーから開いてください。',
  },
  // Why a document's preview did not open, or its page could not read the document.
  'line.preview.session_not_found': {
    en: 'Document preview session not found',
    zh: '找不到该文档的预览会话',
    ja: 'このドキュメントのプレビューセッションが見つかりません',
  },
  'line.preview.too_large': {
    en: 'preview file is larger than 100 MB',
    zh: '预览的文件大于 100 MB',
    ja: 'プレビューするファイルが 100 MB を超えています',
  },
  'line.preview.symlink': { en: 'preview path is a symlink', zh: '预览的路径是一个符号链接', ja: 'プレビューするパスはシンボリックリンクです' },
  'line.preview.not_regular': {
    en: 'preview path is not a regular file',
    zh: '预览的路径不是普通文件',
    ja: 'プレビューするパスは通常のファイルではありません',
  },
  'line.preview.read_failed': {
    en: 'failed to read preview file: {detail}',
    zh: '无法读取预览的文件：{detail}',
    ja: 'プレビューするファイルを読み込めませんでした：{detail}',
  },
  'line.preview.stat_failed': {
    en: 'Failed to stat preview file: {detail}',
    zh: '无法读取预览文件的信息：{detail}',
    ja: 'プレビューするファイルの情報を取得できませんでした：{detail}',
  },
  'line.preview.open_failed': {
    en: 'Failed to open preview file: {detail}',
    zh: '无法打开预览的文件：{detail}',
    ja: 'プレビューするファイルを開けませんでした：{detail}',
  },
  'line.preview.canonical_failed': {
    en: 'Failed to canonicalize preview file: {detail}',
    zh: '无法解析预览文件的真实路径：{detail}',
    ja: 'プレビューするファイルの実際のパスを求められませんでした：{detail}',
  },
  'line.preview.not_local': {
    en: 'Preview source is not a local file',
    zh: '预览的来源不是本地文件',
    ja: 'プレビューの元はローカルのファイルではありません',
  },
  'line.preview.remote_too_large': {
    en: 'Remote preview file is larger than 100 MiB',
    zh: '远程预览的文件大于 100 MiB',
    ja: 'リモートのプレビューファイルが 100 MiB を超えています',
  },
  'line.preview.remote_http': {
    en: 'Failed to download preview file: HTTP {status}',
    zh: '下载预览文件失败：HTTP {status}',
    ja: 'プレビューするファイルをダウンロードできませんでした：HTTP {status}',
  },
  'line.preview.remote_redirects': {
    en: 'Failed to download preview file: too many redirects (more than {count})',
    zh: '下载预览文件失败：重定向过多（超过 {count} 次）',
    ja: 'プレビューするファイルをダウンロードできませんでした：リダイレクトが多すぎます（{count} 回を超えました）',
  },
  'line.preview.remote_no_response': {
    en: 'Failed to download preview file: no response',
    zh: '下载预览文件失败：没有响应',
    ja: 'プレビューするファイルをダウンロードできませんでした：応答がありません',
  },
  'line.preview.remote_download_failed': {
    en: 'Failed to download preview file: {detail}',
    zh: '下载预览文件失败：{detail}',
    ja: 'プレビューするファイルをダウンロードできませんでした：{detail}',
  },
  'line.preview.remote_read_failed': {
    en: 'Failed to read remote preview bytes: {detail}',
    zh: '读取远程预览的内容失败：{detail}',
    ja: 'リモートプレビューの内容を読み込めませんでした：{detail}',
  },
  'line.preview.remote_type': {
    en: 'Remote preview file type is not supported',
    zh: '不支持预览这种类型的远程文件',
    ja: 'この種類のリモートファイルはプレビューできません',
  },
  'line.preview.remote_url_invalid': {
    en: 'Remote preview URL is invalid',
    zh: '远程预览的 URL 无效',
    ja: 'リモートプレビューの URL が正しくありません',
  },
  'line.preview.remote_https': {
    en: 'Remote preview URL must use HTTPS',
    zh: '远程预览的 URL 必须使用 HTTPS',
    ja: 'リモートプレビューの URL には HTTPS を使う必要があります',
  },
  'line.preview.remote_no_host': {
    en: 'Remote preview URL is missing a host',
    zh: '远程预览的 URL 缺少主机名',
    ja: 'リモートプレビューの URL にホストがありません',
  },
  'line.preview.remote_host': {
    en: 'Remote preview URL host is not allowed',
    zh: '不允许从该主机预览远程文件',
    ja: 'この URL のホストからはリモートプレビューできません',
  },
  // What the core says of an MCP server it could not install, reach, list or change (the MCPs drawer, a server's
  // last error). A code before the words stays in English; the server's own words as they came.
  'line.mcp.no_tools': {
    en: 'MCP_SERVER_HAS_NO_TOOLS: \'{name}\' did not expose any tools',
    zh: '“{name}”没有提供任何工具',
    ja: '「{name}」はツールを一つも公開していません',
  },
  'line.mcp.delete_forbidden': {
    en: 'MCP_SERVER_DELETE_FORBIDDEN: \'{name}\' is a built-in or official server and cannot be deleted',
    zh: '“{name}”是内置或官方服务器，不能删除',
    ja: '「{name}」は組み込みまたは公式のサーバーなので削除できません',
  },
  'line.mcp.auth_required': {
    en: 'MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key',
    zh: '此 MCP 需要 Quillop API 密钥或已登录账号的 access_key',
    ja: 'この MCP には Quillop API キーか、サインインした access_key が必要です',
  },
  'line.mcp.host_untrusted': {
    en: 'MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: \'{host}\' is not a Quillop service host',
    zh: '“{host}”不是 Quillop 服务的主机',
    ja: '「{host}」は Quillop サービスのホストではありません',
  },
  'line.mcp.token_not_kept': {
    en: 'MCP_CREDENTIAL_STORE_UNAVAILABLE: could not keep the bearer token of \'{name}\': {detail}',
    zh: '无法保存“{name}”的持有者令牌：{detail}',
    ja: '「{name}」のベアラートークンを保存できませんでした：{detail}',
  },
  'line.mcp.header_not_kept': {
    en: 'MCP_CREDENTIAL_STORE_UNAVAILABLE: could not keep the Authorization header of \'{name}\': {detail}',
    zh: '无法保存“{name}”的 Authorization 标头：{detail}',
    ja: '「{name}」の Authorization ヘッダーを保存できませんでした：{detail}',
  },
  'line.mcp.manager': {
    en: 'Failed to initialize MCP server manager: {reason}',
    zh: '无法初始化 MCP 服务器管理：{reason}',
    ja: 'MCP サーバーの管理を初期化できませんでした：{reason}',
  },
  'line.mcp.state_unreadable': {
    en: 'Failed to read MCP state \'{path}\': {detail} (os error {code})',
    zh: '无法读取 MCP 状态文件“{path}”：{detail}（系统错误 {code}）',
    ja: 'MCP の状態ファイル「{path}」を読み込めませんでした：{detail}（OS エラー {code}）',
  },
  'line.mcp.state_not_utf8': {
    en: 'Failed to read MCP state \'{path}\': stream did not contain valid UTF-8',
    zh: '无法读取 MCP 状态文件“{path}”：内容不是有效的 UTF-8',
    ja: 'MCP の状態ファイル「{path}」を読み込めませんでした：有効な UTF-8 ではありません',
  },
  'line.mcp.state_unparsed': {
    en: 'Failed to parse MCP state \'{path}\': {detail}',
    zh: '无法解析 MCP 状态文件“{path}”：{detail}',
    ja: 'MCP の状態ファイル「{path}」を解析できませんでした：{detail}',
  },
  'line.mcp.name_empty': { en: 'server name must not be empty', zh: '服务器名称不能为空', ja: 'サーバー名を空にすることはできません' },
  'line.mcp.name_invalid': {
    en: 'INVALID_MCP_SERVER_NAME: use lowercase letters, numbers, \'-\' or \'_\'',
    zh: '服务器名称只能使用小写字母、数字、\'-\' 或 \'_\'',
    ja: 'サーバー名には英小文字、数字、\'-\'、\'_\' だけを使ってください',
  },
  'line.mcp.url_relative': {
    en: 'INVALID_MCP_URL: relative URL without a base',
    zh: '服务器 URL 无效：这是没有基础地址的相对 URL',
    ja: 'サーバーの URL が正しくありません：基準のない相対 URL です',
  },
  'line.mcp.url_invalid': { en: 'INVALID_MCP_URL: invalid URL', zh: '服务器 URL 无效', ja: 'サーバーの URL が正しくありません' },
  'line.mcp.auth_conflict': {
    en: 'MCP_AUTH_CONFLICT: use bearer_token or credential_provider, not both',
    zh: '请只使用 bearer_token 或 credential_provider 中的一个，不要同时使用',
    ja: 'bearer_token と credential_provider のどちらか一方だけを使ってください',
  },
  'line.mcp.auth_header_conflict': {
    en: 'MCP_AUTH_CONFLICT: use one of bearer_token, credential_provider, or Authorization header',
    zh: '请只使用 bearer_token、credential_provider 或 Authorization 标头中的一个',
    ja: 'bearer_token、credential_provider、Authorization ヘッダーのうち一つだけを使ってください',
  },
  'line.mcp.header_name_required': { en: 'MCP_HEADER_NAME_REQUIRED', zh: '请求标头缺少名称', ja: 'リクエストヘッダーに名前がありません' },
  'line.mcp.header_value_required': {
    en: 'MCP_HEADER_VALUE_REQUIRED: {name}',
    zh: '请求标头 {name} 缺少值',
    ja: 'リクエストヘッダー {name} に値がありません',
  },
  'line.mcp.header_reserved': {
    en: 'MCP_HEADER_RESERVED: {name}',
    zh: '请求标头 {name} 由 Ostrel 设置，不能自定义',
    ja: 'リクエストヘッダー {name} は Ostrel が設定するため、指定できません',
  },
  'line.mcp.header_name_invalid': {
    en: 'INVALID_MCP_HEADER_NAME \'{name}\': invalid HTTP header name',
    zh: '“{name}”不是有效的 HTTP 标头名称',
    ja: '「{name}」は HTTP ヘッダーの名前として正しくありません',
  },
  'line.mcp.header_value_invalid': {
    en: 'INVALID_MCP_HEADER_VALUE \'{name}\': failed to parse header value',
    zh: '无法解析请求标头“{name}”的值',
    ja: 'リクエストヘッダー「{name}」の値を解析できませんでした',
  },
  'line.mcp.package_required': {
    en: 'MCP_NPX_PACKAGE_REQUIRED',
    zh: '请填写要用 npx 运行的软件包',
    ja: 'npx で実行するパッケージを指定してください',
  },
  'line.mcp.command_required': { en: 'MCP_COMMAND_REQUIRED', zh: '请填写启动服务器的命令', ja: 'サーバーを起動するコマンドを指定してください' },
  'line.mcp.env_key_required': { en: 'MCP_ENV_KEY_REQUIRED', zh: '环境变量缺少名称', ja: '環境変数に名前がありません' },
  'line.mcp.env_key_invalid': {
    en: 'MCP_ENV_KEY_INVALID: \'{name}\' cannot be an environment variable name',
    zh: '“{name}”不能用作环境变量名',
    ja: '「{name}」は環境変数の名前に使えません',
  },
  'line.mcp.env_value_invalid': {
    en: 'MCP_ENV_VALUE_INVALID: the value of \'{name}\' holds a NUL character',
    zh: '“{name}”的值含有 NUL 字符',
    ja: '「{name}」の値に NUL 文字が含まれています',
  },
  'line.mcp.spawn_failed': {
    en: 'MCP stdio spawn failed: {reason}',
    zh: '无法启动 MCP 服务器程序（标准输入输出）：{reason}',
    ja: 'MCP サーバーのプログラム（標準入出力）を起動できませんでした：{reason}',
  },
  'line.mcp.spawn_failed_program': {
    en: 'MCP stdio spawn failed: Failed to start "{program}": {reason}',
    zh: '无法启动 MCP 服务器程序“{program}”（标准输入输出）：{reason}',
    ja: 'MCP サーバーのプログラム「{program}」（標準入出力）を起動できませんでした：{reason}',
  },
  // Why the core could not start a program; a `{reason}` of the system's own is kept as it came.
  'line.process.start_failed': {
    en: 'Failed to start "{program}": {reason}',
    zh: '无法启动“{program}”：{reason}',
    ja: '「{program}」を起動できませんでした：{reason}',
  },
  'line.process.no_program': {
    en: 'Failed to start a process: no program given',
    zh: '无法启动进程：没有指定程序',
    ja: 'プロセスを起動できませんでした：プログラムが指定されていません',
  },
  'line.process.not_found': { en: 'program not found', zh: '找不到这个程序', ja: 'プログラムが見つかりません' },
  'line.process.no_folder': {
    en: 'working folder "{folder}" does not exist',
    zh: '工作文件夹“{folder}”不存在',
    ja: '作業フォルダー「{folder}」がありません',
  },
  'line.process.nul_program': {
    en: 'the program name contains a NUL character',
    zh: '程序名称中含有 NUL 字符',
    ja: 'プログラム名に NUL 文字が含まれています',
  },
  'line.process.nul_argument': { en: 'an argument contains a NUL character', zh: '有一个参数含有 NUL 字符', ja: '引数に NUL 文字が含まれています' },
  'line.process.env_invalid': {
    en: 'invalid environment variable name or value for "{name}"',
    zh: '环境变量“{name}”的名称或值无效',
    ja: '環境変数「{name}」の名前または値が正しくありません',
  },
  'line.process.ended_before_run': {
    en: 'its start ended before the program ran',
    zh: '程序还没运行，启动过程就结束了',
    ja: 'プログラムが動き出す前に起動処理が終わりました',
  },
  'line.process.not_watched': { en: 'cannot watch the process', zh: '无法监视这个进程', ja: 'プロセスを監視できません' },
  'line.mcp.initialize_failed': {
    en: 'MCP stdio initialize failed: {reason}',
    zh: 'MCP 服务器（标准输入输出）初始化失败：{reason}',
    ja: 'MCP サーバー（標準入出力）の初期化に失敗しました：{reason}',
  },
  'line.mcp.initialize_failed_stderr': {
    en: 'MCP stdio initialize failed: {reason}; stderr: {stderr}',
    zh: 'MCP 服务器（标准输入输出）初始化失败：{reason}；标准错误输出：{stderr}',
    ja: 'MCP サーバー（標準入出力）の初期化に失敗しました：{reason}（標準エラー出力：{stderr}）',
  },
  'line.mcp.initialize_timed_out': {
    en: 'initialize timed out after {seconds} seconds',
    zh: '初始化在 {seconds} 秒后超时',
    ja: '初期化が {seconds} 秒でタイムアウトしました',
  },
  'line.mcp.request_timed_out': {
    en: 'MCP stdio {method} timeout after {seconds} seconds',
    zh: 'MCP 服务器（标准输入输出）的 {method} 在 {seconds} 秒后超时',
    ja: 'MCP サーバー（標準入出力）の {method} が {seconds} 秒でタイムアウトしました',
  },
  'line.mcp.request_timed_out_stderr': {
    en: 'MCP stdio {method} timeout after {seconds} seconds; stderr: {stderr}',
    zh: 'MCP 服务器（标准输入输出）的 {method} 在 {seconds} 秒后超时；标准错误输出：{stderr}',
    ja: 'MCP サーバー（標準入出力）の {method} が {seconds} 秒でタイムアウトしました（標準エラー出力：{stderr}）',
  },
  'line.mcp.request_failed': {
    en: 'MCP stdio {method} failed: {reason}',
    zh: 'MCP 服务器（标准输入输出）的 {method} 失败：{reason}',
    ja: 'MCP サーバー（標準入出力）の {method} に失敗しました：{reason}',
  },
  'line.mcp.request_failed_stderr': {
    en: 'MCP stdio {method} failed: {reason}; stderr: {stderr}',
    zh: 'MCP 服务器（标准输入输出）的 {method} 失败：{reason}；标准错误输出：{stderr}',
    ja: 'MCP サーバー（標準入出力）の {method} に失敗しました：{reason}（標準エラー出力：{stderr}）',
  },
  'line.mcp.call_timed_out': {
    en: 'MCP stdio tool call timeout after {seconds} seconds',
    zh: 'MCP 服务器（标准输入输出）的工具调用在 {seconds} 秒后超时',
    ja: 'MCP サーバー（標準入出力）のツール呼び出しが {seconds} 秒でタイムアウトしました',
  },
  'line.mcp.call_timed_out_stderr': {
    en: 'MCP stdio tool call timeout after {seconds} seconds; stderr: {stderr}',
    zh: 'MCP 服务器（标准输入输出）的工具调用在 {seconds} 秒后超时；标准错误输出：{stderr}',
    ja: 'MCP サーバー（標準入出力）のツール呼び出しが {seconds} 秒でタイムアウトしました（標準エラー出力：{stderr}）',
  },
  'line.mcp.call_failed': {
    en: 'MCP stdio tool call failed: {reason}',
    zh: 'MCP 服务器（标准输入输出）的工具调用失败：{reason}',
    ja: 'MCP サーバー（標準入出力）のツール呼び出しに失敗しました：{reason}',
  },
  'line.mcp.call_failed_stderr': {
    en: 'MCP stdio tool call failed: {reason}; stderr: {stderr}',
    zh: 'MCP 服务器（标准输入输出）的工具调用失败：{reason}；标准错误输出：{stderr}',
    ja: 'MCP サーバー（標準入出力）のツール呼び出しに失敗しました：{reason}（標準エラー出力：{stderr}）',
  },
  'line.mcp.closed': { en: 'connection closed', zh: '连接已关闭', ja: '接続が閉じられました' },
  'line.mcp.closed_because': { en: 'connection closed: {detail}', zh: '连接已关闭：{detail}', ja: '接続が閉じられました：{detail}' },
  'line.mcp.exited': { en: 'connection closed: the server exited', zh: '连接已关闭：服务器已退出', ja: '接続が閉じられました：サーバーが終了しました' },
  'line.mcp.exited_with_code': {
    en: 'connection closed: the server exited with code {code}',
    zh: '连接已关闭：服务器以退出码 {code} 退出',
    ja: '接続が閉じられました：サーバーが終了コード {code} で終了しました',
  },
  'line.mcp.ended_by_signal': {
    en: 'connection closed: the server was ended by signal {signal}',
    zh: '连接已关闭：服务器被信号 {signal} 终止',
    ja: '接続が閉じられました：サーバーがシグナル {signal} で終了させられました',
  },
  'line.mcp.http_status': {
    en: 'MCP {method} failed: HTTP {status} {body}',
    zh: 'MCP 的 {method} 失败：HTTP {status} {body}',
    ja: 'MCP の {method} に失敗しました：HTTP {status} {body}',
  },
  'line.mcp.method_error': {
    en: 'MCP {method} error {code}: {words}',
    zh: 'MCP 的 {method} 返回错误 {code}：{words}',
    ja: 'MCP の {method} がエラー {code} を返しました：{words}',
  },
  'line.mcp.error': {
    en: 'MCP error {code}: {words}',
    zh: 'MCP 返回错误 {code}：{words}',
    ja: 'MCP がエラー {code} を返しました：{words}',
  },
  'line.mcp.no_result': {
    en: 'MCP {method} response missing result',
    zh: 'MCP 的 {method} 回应中缺少 result',
    ja: 'MCP の {method} の応答に result がありません',
  },
  'line.mcp.no_result_body': {
    en: 'MCP {method} response missing result: {body}',
    zh: 'MCP 的 {method} 回应中缺少 result：{body}',
    ja: 'MCP の {method} の応答に result がありません：{body}',
  },
  'line.mcp.no_result_for': {
    en: 'MCP response to \'{method}\' carries no result',
    zh: 'MCP 对“{method}”的回应中没有 result',
    ja: 'MCP の「{method}」への応答に result がありません',
  },
  'line.mcp.http_timed_out': {
    en: 'MCP {method} request timeout after {seconds}s',
    zh: 'MCP 的 {method} 请求在 {seconds} 秒后超时',
    ja: 'MCP の {method} リクエストが {seconds} 秒でタイムアウトしました',
  },
  'line.mcp.http_failed': {
    en: 'MCP request failed: {detail}',
    zh: 'MCP 请求失败：{detail}',
    ja: 'MCP のリクエストに失敗しました：{detail}',
  },
  'line.mcp.stream_timed_out': {
    en: 'MCP stream timeout after {seconds}s',
    zh: 'MCP 数据流在 {seconds} 秒后超时',
    ja: 'MCP のストリームが {seconds} 秒でタイムアウトしました',
  },
  'line.mcp.stream_failed': {
    en: 'MCP stream error: {detail}',
    zh: 'MCP 数据流出错：{detail}',
    ja: 'MCP のストリームでエラーが発生しました：{detail}',
  },
  'line.mcp.stream_empty': {
    en: 'MCP stream returned no JSON-RPC payload',
    zh: 'MCP 数据流没有返回任何 JSON-RPC 内容',
    ja: 'MCP のストリームは JSON-RPC の内容を返しませんでした',
  },
  'line.mcp.stream_not_utf8': {
    en: 'MCP stream contains invalid UTF-8: {detail}',
    zh: 'MCP 数据流含有无效的 UTF-8：{detail}',
    ja: 'MCP のストリームに無効な UTF-8 が含まれています：{detail}',
  },
  'line.mcp.json_unparsed': {
    en: 'MCP {method} response JSON parse failed: {detail}',
    zh: '无法解析 MCP 的 {method} 回应的 JSON：{detail}',
    ja: 'MCP の {method} の応答の JSON を解析できませんでした：{detail}',
  },
  'line.mcp.too_large': {
    en: 'MCP {method} response exceeds {bytes} bytes',
    zh: 'MCP 的 {method} 回应超过了 {bytes} 字节',
    ja: 'MCP の {method} の応答が {bytes} バイトを超えました',
  },
  'line.mcp.too_large_read': {
    en: 'MCP {method} response would take more than {bytes} bytes once read',
    zh: 'MCP 的 {method} 回应读取后会超过 {bytes} 字节',
    ja: 'MCP の {method} の応答は読み込むと {bytes} バイトを超えます',
  },
  // What the core says of a skill, a skill package or a hub skill it could not find, change, open or install (the
  // Skills drawer and its import).
  'line.skill.not_found': { en: 'SKILL_NOT_FOUND: \'{name}\'', zh: '找不到技能“{name}”', ja: 'スキル「{name}」が見つかりません' },
  'line.skill.not_found_unnamed': { en: 'SKILL_NOT_FOUND: empty skill name', zh: '技能名称为空', ja: 'スキル名が空です' },
  'line.skill.delete_forbidden': {
    en: 'SKILL_DELETE_FORBIDDEN: \'{name}\' is official and cannot be deleted',
    zh: '“{name}”是官方技能，不能删除',
    ja: '「{name}」は公式スキルなので削除できません',
  },
  'line.skill.delete_not_allowed': {
    en: 'SKILL_DELETE_NOT_ALLOWED: \'{name}\' is an official skill and cannot be deleted',
    zh: '“{name}”是官方技能，不能删除',
    ja: '「{name}」は公式スキルなので削除できません',
  },
  'line.skill.modify_forbidden': {
    en: 'SKILL_MODIFY_FORBIDDEN: \'{name}\' is official and cannot be modified',
    zh: '“{name}”是官方技能，不能修改',
    ja: '「{name}」は公式スキルなので変更できません',
  },
  'line.skill.alias_ambiguous': {
    en: 'SKILL_ALIAS_AMBIGUOUS: \'{name}\'',
    zh: '别名“{name}”对应多个技能',
    ja: '別名「{name}」は複数のスキルに当てはまります',
  },
  'line.skill.alias_too_long': {
    en: 'SKILL_MANIFEST_INVALID: alias must be at most 64 characters',
    zh: '别名最多只能有 64 个字符',
    ja: '別名は 64 文字以内にしてください',
  },
  'line.skill.alias_invalid': {
    en: 'SKILL_MANIFEST_INVALID: alias must not contain control characters, path separators, or start with @',
    zh: '别名不能含有控制字符或路径分隔符，也不能以 @ 开头',
    ja: '別名には制御文字やパスの区切り文字を含めず、@ で始めないでください',
  },
  'line.skill.name_invalid': {
    en: 'INVALID_SKILL_NAME: use lowercase letters, numbers, \'-\' or \'_\'',
    zh: '技能名称只能使用小写字母、数字、\'-\' 或 \'_\'',
    ja: 'スキル名には英小文字、数字、\'-\'、\'_\' だけを使ってください',
  },
  'line.skill.target_name_invalid': {
    en: 'INVALID_SKILL_NAME: target_name must use lowercase letters, numbers, \'-\' or \'_\'',
    zh: '目标技能名称只能使用小写字母、数字、\'-\' 或 \'_\'',
    ja: 'インストール先のスキル名には英小文字、数字、\'-\'、\'_\' だけを使ってください',
  },
  'line.skill.imported_name_invalid': {
    en: 'INVALID_SKILL_NAME: imported SKILL.md frontmatter.name must use lowercase letters, numbers, \'-\' or \'_\'',
    zh: '导入的 SKILL.md 中 frontmatter.name 的技能名称只能使用小写字母、数字、\'-\' 或 \'_\'',
    ja: '取り込む SKILL.md の frontmatter.name のスキル名には英小文字、数字、\'-\'、\'_\' だけを使ってください',
  },
  'line.skill.exists': { en: 'SKILL_ALREADY_EXISTS: \'{name}\'', zh: '技能“{name}”已存在', ja: 'スキル「{name}」はすでにあります' },
  'line.skill.exists_replaceable': {
    en: 'SKILL_ALREADY_EXISTS: \'{name}\' (set replace_existing=true to overwrite the user skill)',
    zh: '技能“{name}”已存在（设置 replace_existing=true 可覆盖这个用户技能）',
    ja: 'スキル「{name}」はすでにあります（replace_existing=true にすると、このユーザースキルを上書きします）',
  },
  'line.skill.exists_reserved': {
    en: 'SKILL_ALREADY_EXISTS: \'{name}\' is an official reserved skill name',
    zh: '“{name}”是官方保留的技能名称',
    ja: '「{name}」は公式に予約されたスキル名です',
  },
  'line.skill.file_not_found': {
    en: 'SKILL_FILE_NOT_FOUND: \'{path}\'',
    zh: '找不到技能文件“{path}”',
    ja: 'スキルのファイル「{path}」が見つかりません',
  },
  'line.skill.file_not_readable': {
    en: 'SKILL_FILE_NOT_READABLE: \'{path}\' is not a file',
    zh: '“{path}”不是文件',
    ja: '「{path}」はファイルではありません',
  },
  'line.skill.file_open_forbidden': {
    en: 'SKILL_FILE_OPEN_FORBIDDEN: \'{path}\' may run as a program; preview it in the sidebar instead',
    zh: '“{path}”可能会作为程序运行，不能直接打开；请在侧边栏中预览它',
    ja: '「{path}」はプログラムとして実行される可能性があるため開けません。サイドバーでプレビューしてください',
  },
  'line.skill.file_too_large': {
    en: 'SKILL_FILE_TOO_LARGE_FOR_PREVIEW: \'{path}\' exceeds {bytes} bytes',
    zh: '“{path}”超过了 {bytes} 字节，无法预览',
    ja: '「{path}」は {bytes} バイトを超えているためプレビューできません',
  },
  'line.skill.package_too_large': {
    en: 'SKILL_PACKAGE_TOO_LARGE: max {bytes} bytes',
    zh: '技能包过大：最多 {bytes} 字节',
    ja: 'スキルパッケージが大きすぎます：最大 {bytes} バイトです',
  },
  'line.skill.package_entry_expands': {
    en: 'SKILL_PACKAGE_TOO_LARGE: entry \'{path}\' expands more than {count} times its compressed size',
    zh: '技能包中的“{path}”解压后超过其压缩大小的 {count} 倍',
    ja: 'スキルパッケージ内の「{path}」は展開すると圧縮サイズの {count} 倍を超えます',
  },
  'line.skill.package_too_many': {
    en: 'SKILL_PACKAGE_TOO_MANY_ENTRIES: max {count}',
    zh: '技能包中的条目过多：最多 {count} 个',
    ja: 'スキルパッケージの項目が多すぎます：最大 {count} 個です',
  },
  'line.skill.package_escapes': {
    en: 'SKILL_PACKAGE_PATH_FORBIDDEN: archive entry \'{path}\' escapes package root',
    zh: '技能包中的“{path}”指向包的根目录之外',
    ja: 'スキルパッケージ内の「{path}」はパッケージのルートの外を指しています',
  },
  'line.skill.package_link': {
    en: 'SKILL_PACKAGE_PATH_FORBIDDEN: archive entry \'{path}\' is a symbolic link',
    zh: '技能包中的“{path}”是符号链接',
    ja: 'スキルパッケージ内の「{path}」はシンボリックリンクです',
  },
  'line.skill.package_file_type': {
    en: 'SKILL_PACKAGE_PATH_FORBIDDEN: unsupported file type in extracted package ({path})',
    zh: '解压后的技能包中有不支持的文件类型（{path}）',
    ja: '展開したスキルパッケージにサポートされていない種類のファイルがあります（{path}）',
  },
  'line.skill.package_duplicate': {
    en: 'SKILL_PACKAGE_DUPLICATE_PATH: package contains duplicate file \'{path}\'',
    zh: '技能包中有重复的文件“{path}”',
    ja: 'スキルパッケージに重複したファイル「{path}」があります',
  },
  // A package the core could not stage: its form, its layout and the names of its entries.
  'line.skill.package_format': {
    en: 'SKILL_PACKAGE_FORMAT_UNSUPPORTED: expected .skill or .zip',
    zh: '技能包必须是 .skill 或 .zip 文件',
    ja: 'スキルパッケージは .skill または .zip のファイルである必要があります',
  },
  'line.skill.package_empty': {
    en: 'SKILL_PACKAGE_EMPTY: no files found in package',
    zh: '技能包中没有任何文件',
    ja: 'スキルパッケージにファイルがありません',
  },
  'line.skill.package_layout_mixed': {
    en: 'SKILL_PACKAGE_LAYOUT_INVALID: expected either flat package files or one top-level skill directory',
    zh: '技能包的文件必须直接放在包的根目录中，或全部放在同一个顶层技能文件夹中',
    ja: 'スキルパッケージのファイルは、パッケージのルートに直接置くか、1 つの最上位スキルフォルダーにまとめる必要があります',
  },
  'line.skill.package_layout_root_file': {
    en: 'SKILL_PACKAGE_LAYOUT_INVALID: top-level package directory must contain skill files',
    zh: '技能包的顶层文件夹中必须包含技能的文件，文件不能直接放在包的根目录中',
    ja: 'スキルのファイルはパッケージの最上位フォルダーの中に置く必要があり、パッケージのルートに直接置くことはできません',
  },
  'line.skill.package_agents': {
    en: 'SKILL_PACKAGE_PATH_FORBIDDEN: agents/** is not allowed in skill packages',
    zh: '技能包中不能包含 agents/ 下的内容',
    ja: 'スキルパッケージに agents/ 以下の内容を含めることはできません',
  },
  'line.skill.package_resource_root': {
    en: 'SKILL_PACKAGE_PATH_FORBIDDEN: \'{path}\' must target a nested path under references/, scripts/, or assets/',
    zh: '技能包中的“{path}”必须是 references/、scripts/ 或 assets/ 下的文件',
    ja: 'スキルパッケージ内の「{path}」は references/、scripts/、assets/ のいずれかの下のファイルである必要があります',
  },
  'line.skill.path_empty': { en: 'SKILL_PATH_FORBIDDEN: empty path', zh: '路径为空', ja: 'パスが空です' },
  'line.skill.path_empty_normalized': {
    en: 'SKILL_PATH_FORBIDDEN: empty normalized path',
    zh: '路径整理后为空',
    ja: '整理するとパスが空になります',
  },
  'line.skill.path_absolute': {
    en: 'SKILL_PATH_FORBIDDEN: absolute paths are not allowed',
    zh: '不能使用绝对路径',
    ja: '絶対パスは使えません',
  },
  'line.skill.path_traversal': {
    en: 'SKILL_PATH_FORBIDDEN: path traversal is not allowed ({path})',
    zh: '路径不能指向上级目录（{path}）',
    ja: 'パスで上位のフォルダーを指すことはできません（{path}）',
  },
  'line.skill.path_hidden': {
    en: 'SKILL_PATH_FORBIDDEN: hidden paths are not allowed ({path})',
    zh: '不能使用隐藏的路径（{path}）',
    ja: '隠しパスは使えません（{path}）',
  },
  'line.skill.package_rename_manifest': {
    en: 'Rename \'{path}\' to \'skill.manifest.json\' and rerun preview.',
    zh: '请将“{path}”重命名为“skill.manifest.json”，然后重新预览。',
    ja: '「{path}」を「skill.manifest.json」に名前変更してから、もう一度プレビューしてください。',
  },
  'line.skill.package_legacy_manifest': {
    en: 'Known legacy manifest alias detected at the skill root.',
    zh: '在技能根目录中发现了旧版清单文件的别名。',
    ja: 'スキルのルートに旧形式のマニフェストの別名が見つかりました。',
  },
  'line.skill.package_merge_manifest': {
    en: 'Merge \'{path}\' into \'skill.manifest.json\' deliberately, then remove the legacy alias before retrying install.',
    zh: '请仔细地将“{path}”合并到“skill.manifest.json”中，删除这个旧版别名后再重新安装。',
    ja: '「{path}」を「skill.manifest.json」に注意して統合し、旧形式の別名を削除してからもう一度インストールしてください。',
  },
  'line.skill.package_both_manifests': {
    en: 'Both \'{path}\' and \'skill.manifest.json\' exist at the skill root.',
    zh: '技能根目录中同时存在“{path}”和“skill.manifest.json”。',
    ja: 'スキルのルートに「{path}」と「skill.manifest.json」の両方があります。',
  },
  'line.skill.package_move_root_file': {
    en: 'Move \'{name}\' under \'{folder}\' and rerun preview.',
    zh: '请将“{name}”移到“{folder}”下，然后重新预览。',
    ja: '「{name}」を「{folder}」の下に移してから、もう一度プレビューしてください。',
  },
  'line.skill.package_root_file': {
    en: 'Unsupported runtime or data file found at the package root.',
    zh: '在技能包的根目录中发现了不支持的运行时或数据文件。',
    ja: 'パッケージのルートにサポートされていない実行環境またはデータのファイルがあります。',
  },
  'line.hub.not_found': { en: 'HUB_SKILL_NOT_FOUND: {name}', zh: '在技能中心找不到技能 {name}', ja: 'スキルハブにスキル {name} が見つかりません' },
  'line.hub.list_status': {
    en: 'HUB_LIST_HTTP_ERROR: {status}',
    zh: '技能中心的列表请求失败：HTTP {status}',
    ja: 'スキルハブの一覧を取得できませんでした：HTTP {status}',
  },
  'line.hub.list_failed': {
    en: 'HUB_LIST_FETCH_FAILED: {detail}',
    zh: '无法获取技能中心的列表：{detail}',
    ja: 'スキルハブの一覧を取得できませんでした：{detail}',
  },
  'line.hub.download_status': {
    en: 'HUB_EXPORT_HTTP_ERROR: {status} skill_id={id} url={url}',
    zh: '从技能中心下载技能 {id} 失败：HTTP {status}（{url}）',
    ja: 'スキルハブからスキル {id} をダウンロードできませんでした：HTTP {status}（{url}）',
  },
  'line.hub.download_failed': {
    en: 'HUB_EXPORT_FETCH_FAILED: {detail}',
    zh: '无法从技能中心下载技能：{detail}',
    ja: 'スキルハブからスキルをダウンロードできませんでした：{detail}',
  },
  // An attachment or a skill package the core refused (its words after the UPLOAD_ code).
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
  'line.upload.package_too_large': {
    en: '\'{name}\' is {size}; a skill package can be at most {limit}',
    zh: '“{name}”的大小为 {size}；技能包最大为 {limit}',
    ja: '「{name}」は {size} です。スキルパッケージは最大 {limit} までです',
  },
  'line.upload.package_type': {
    en: '\'{name}\' is not a file type that can be sent as a skill package ({types})',
    zh: '“{name}”不是可以作为技能包发送的文件类型（{types}）',
    ja: '「{name}」はスキルパッケージとして送れる種類のファイルではありません（{types}）',
  },
  'line.upload.no_name': { en: 'the file has no name', zh: '文件没有名称', ja: 'ファイルに名前がありません' },
  'line.upload.bad_name': {
    en: '\'{name}\' cannot be used as a file name ({reason})',
    zh: '“{name}”不能用作文件名（{reason}）',
    ja: '「{name}」はファイル名に使えません（{reason}）',
  },
  'line.upload.bad_name.utf8': { en: 'it is not valid UTF-8', zh: '它不是有效的 UTF-8', ja: '有効な UTF-8 ではありません' },
  'line.upload.bad_name.long': { en: 'it is longer than 255 bytes', zh: '它超过了 255 字节', ja: '255 バイトを超えています' },
  'line.upload.bad_name.folder': { en: 'it names a folder', zh: '它指的是文件夹', ja: 'フォルダーを指しています' },
  'line.upload.bad_name.slash': { en: 'it contains a slash', zh: '它含有斜杠', ja: 'スラッシュを含んでいます' },
  'line.upload.bad_name.control': { en: 'it contains a control character', zh: '它含有控制字符', ja: '制御文字を含んでいます' },
  'line.upload.bad_name.blank': { en: 'it starts or ends with a blank', zh: '它以空白开头或结尾', ja: '先頭か末尾が空白です' },
  'line.upload.gone': {
    en: 'no upload \'{id}\' is in progress (it ended, was cancelled or sat idle for 10 minutes)',
    zh: '没有正在进行的上传“{id}”（它已结束、已取消，或闲置了 10 分钟）',
    ja: 'アップロード「{id}」は進行していません（終了したか、キャンセルされたか、10 分間動きがありませんでした）',
  },
  'line.upload.grew': {
    en: '\'{name}\' was announced as {bytes} bytes and more arrived',
    zh: '“{name}”预告的大小为 {bytes} 字节，但收到的更多',
    ja: '「{name}」は {bytes} バイトと告げられていましたが、それより多く届きました',
  },
  'line.upload.incomplete': {
    en: '\'{name}\' ended after {received} of its {bytes} bytes',
    zh: '“{name}”在收到 {bytes} 字节中的 {received} 字节后就结束了',
    ja: '「{name}」は {bytes} バイトのうち {received} バイトで終わりました',
  },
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
  // A file the core could not write or read, and why in its own words (a `{reason}` of the lines above and below).
  'line.file.not_written': {
    en: 'failed to write {path}: {reason}',
    zh: '无法写入 {path}：{reason}',
    ja: '{path} に書き込めませんでした：{reason}',
  },
  'line.file.not_read': {
    en: 'failed to read {path}: {reason}',
    zh: '无法读取 {path}：{reason}',
    ja: '{path} を読み込めませんでした：{reason}',
  },
  'line.file.over_limit': { en: 'larger than the {limit} limit', zh: '超过了 {limit} 的上限', ja: '上限の {limit} を超えています' },
  'line.file.not_regular': { en: 'not a regular file', zh: '不是普通文件', ja: '通常のファイルではありません' },
  'line.file.link_not_followed': {
    en: 'a symbolic link, which is not followed',
    zh: '是符号链接，不会跟随它打开',
    ja: 'シンボリックリンクのため、たどりません',
  },
  'line.file.link_out': {
    en: 'a symbolic link leads out of the session folder',
    zh: '有符号链接指向会话文件夹之外',
    ja: 'シンボリックリンクがセッションフォルダーの外を指しています',
  },
  // A file's text or picture the page could not show (the tool panel, pictures in answers).
  'line.read.failed': { en: 'Failed to read file: {reason}', zh: '无法读取文件：{reason}', ja: 'ファイルを読み込めませんでした：{reason}' },
  'line.read.not_utf8': {
    en: 'Failed to read file: the file is not valid UTF-8 text',
    zh: '无法读取文件：该文件不是有效的 UTF-8 文本',
    ja: 'ファイルを読み込めませんでした：有効な UTF-8 テキストではありません',
  },
  'line.read.too_large': {
    en: 'File too large for preview ({size} bytes > {limit} bytes)',
    zh: '文件太大，无法预览（{size} 字节 > {limit} 字节）',
    ja: 'ファイルが大きすぎてプレビューできません（{size} バイト > {limit} バイト）',
  },
  'line.image.read_failed': { en: 'Failed to read image: {reason}', zh: '无法读取图片：{reason}', ja: '画像を読み込めませんでした：{reason}' },
  'line.image.too_large': {
    en: 'Image too large for preview ({size} bytes > {limit} bytes)',
    zh: '图片太大，无法预览（{size} 字节 > {limit} 字节）',
    ja: '画像が大きすぎてプレビューできません（{size} バイト > {limit} バイト）',
  },
  'line.image.empty': { en: 'Image is empty: {path}', zh: '图片是空文件：{path}', ja: '画像が空です：{path}' },
  'line.image.type': { en: 'Unsupported image type: {path}', zh: '不支持的图片类型：{path}', ja: '対応していない画像の種類です：{path}' },
  // What the core says of a scheduled task it could not find, change, store or hand to the system's timer (the
  // Automations drawer).
  'line.scheduler.task_not_found': { en: 'Task \'{id}\' not found', zh: '找不到任务“{id}”', ja: 'タスク「{id}」が見つかりません' },
  'line.scheduler.one_time_expired': {
    en: 'Cannot enable one-time task after its scheduled time; create a new task',
    zh: '单次任务已过了预定时间，无法再启用；请新建任务',
    ja: '予定時刻を過ぎた単発タスクは有効にできません。新しいタスクを作成してください',
  },
  'line.scheduler.one_time_past': {
    en: 'one_time_at must be in the future',
    zh: '单次执行时间必须晚于当前时间',
    ja: '単発実行日時は現在より後である必要があります',
  },
  'line.scheduler.tasks_unreadable': {
    en: 'Failed to read scheduler tasks {path}: {reason}',
    zh: '无法读取定时任务文件 {path}：{reason}',
    ja: 'スケジュールタスクのファイル {path} を読み込めませんでした：{reason}',
  },
  'line.scheduler.tasks_unparsed': {
    en: 'Failed to parse scheduler tasks {path}: {detail}',
    zh: '无法解析定时任务文件 {path}：{detail}',
    ja: 'スケジュールタスクのファイル {path} を解析できませんでした：{detail}',
  },
  'line.scheduler.folder_not_created': {
    en: 'Failed to create scheduler dir {path}: {reason}',
    zh: '无法创建定时任务文件夹 {path}：{reason}',
    ja: 'スケジュールタスクのフォルダー {path} を作成できませんでした：{reason}',
  },
  'line.scheduler.run_folder_not_created': {
    en: 'Failed to create run dir {path}: {reason}',
    zh: '无法创建运行记录文件夹 {path}：{reason}',
    ja: '実行記録のフォルダー {path} を作成できませんでした：{reason}',
  },
  'line.scheduler.systemctl_failed': {
    en: 'systemctl {command} failed (status={status}): {detail}',
    zh: 'systemctl {command} 运行失败（状态：{status}）：{detail}',
    ja: 'systemctl {command} が失敗しました（状態：{status}）：{detail}',
  },
  'line.scheduler.systemctl_not_run': {
    en: 'Failed to run systemctl {command}: {reason}',
    zh: '无法运行 systemctl {command}：{reason}',
    ja: 'systemctl {command} を実行できませんでした：{reason}',
  },
  'line.scheduler.unit_not_written': {
    en: 'Failed to write systemd unit {path}: {reason}',
    zh: '无法写入 systemd 单元文件 {path}：{reason}',
    ja: 'systemd ユニットファイル {path} を書き込めませんでした：{reason}',
  },
  'line.scheduler.unit_not_removed': {
    en: 'Failed to remove systemd unit {path}: {reason}',
    zh: '无法删除 systemd 单元文件 {path}：{reason}',
    ja: 'systemd ユニットファイル {path} を削除できませんでした：{reason}',
  },
  'line.scheduler.unit_folder_not_created': {
    en: 'Failed to create systemd user unit directory: {reason}',
    zh: '无法创建 systemd 用户单元文件夹：{reason}',
    ja: 'systemd のユーザーユニットのフォルダーを作成できませんでした：{reason}',
  },
  'line.scheduler.unit_folder_unreadable': {
    en: 'Failed to read systemd user unit directory {path}: {reason}',
    zh: '无法读取 systemd 用户单元文件夹 {path}：{reason}',
    ja: 'systemd のユーザーユニットのフォルダー {path} を読み込めませんでした：{reason}',
  },
  // Why long-term memory stopped or skipped a conversation (the Memories drawer's issue).
  'line.memory.rebuild_unfinished': {
    en: 'Previous semantic memory rebuild did not complete. Click Rebuild to try again.',
    zh: '上次重建长期记忆索引没有完成。请点击“重建索引”再试一次。',
    ja: '前回の長期記憶インデックスの再構築が完了しませんでした。「インデックスを再構築」を押してもう一度お試しください。',
  },
  'line.memory.model_changed': {
    en: 'Semantic memory was indexed with embedding model `{stored}` but the current model is `{current}`. Rebuild semantic memory.',
    zh: '长期记忆是用嵌入模型“{stored}”建立索引的，但当前的模型是“{current}”。请重建长期记忆索引。',
    ja: '長期記憶は埋め込みモデル「{stored}」でインデックスされましたが、現在のモデルは「{current}」です。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.dimension_changed': {
    en: 'Semantic memory was indexed with embedding dimension {stored} but the current embedding endpoint returned {returned}. Rebuild semantic memory.',
    zh: '长期记忆是用 {stored} 维的嵌入向量建立索引的，但当前的嵌入端点返回了 {returned} 维。请重建长期记忆索引。',
    ja: '長期記憶は {stored} 次元の埋め込みでインデックスされましたが、現在の埋め込みエンドポイントは {returned} 次元を返しました。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.summary_dimension': {
    en: 'Semantic memory index contains summary embeddings that do not match the active embedding dimension {dimensions}. Rebuild semantic memory.',
    zh: '长期记忆索引中的摘要嵌入与当前的嵌入维度 {dimensions} 不一致。请重建长期记忆索引。',
    ja: '長期記憶のインデックスに、現在の埋め込みの次元 {dimensions} と合わない要約の埋め込みがあります。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.fragment_dimension': {
    en: 'Semantic memory index contains fragment embeddings that do not match the active embedding dimension {dimensions}. Rebuild semantic memory.',
    zh: '长期记忆索引中的片段嵌入与当前的嵌入维度 {dimensions} 不一致。请重建长期记忆索引。',
    ja: '長期記憶のインデックスに、現在の埋め込みの次元 {dimensions} と合わない断片の埋め込みがあります。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.malformed_summary': {
    en: 'Semantic memory index contains malformed summary embeddings. Rebuild semantic memory.',
    zh: '长期记忆索引中有损坏的摘要嵌入。请重建长期记忆索引。',
    ja: '長期記憶のインデックスに壊れた要約の埋め込みがあります。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.no_signature': {
    en: 'Semantic memory index predates embedding signature tracking. Rebuild semantic memory.',
    zh: '长期记忆索引建立于记录嵌入模型信息之前的版本。请重建长期记忆索引。',
    ja: '長期記憶のインデックスは、埋め込みモデルの情報を記録する前の版で作られました。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.no_dimension': {
    en: 'Semantic memory index is missing embedding dimension metadata. Rebuild semantic memory.',
    zh: '长期记忆索引缺少嵌入维度的记录。请重建长期记忆索引。',
    ja: '長期記憶のインデックスに埋め込みの次元の記録がありません。長期記憶のインデックスを再構築してください。',
  },
  'line.memory.empty_vector': {
    en: 'Embedding service returned an empty vector for semantic memory indexing.',
    zh: '嵌入服务在建立长期记忆索引时返回了空向量。',
    ja: '長期記憶のインデックス作成で、埋め込みサービスが空のベクトルを返しました。',
  },
  'line.memory.empty_query_vector': {
    en: 'Embedding service returned an empty query vector for semantic memory recall.',
    zh: '嵌入服务在召回长期记忆时返回了空的查询向量。',
    ja: '長期記憶の想起で、埋め込みサービスが空のクエリベクトルを返しました。',
  },
  'line.memory.count_mismatch': {
    en: 'Embedding response size does not match indexed session snapshot',
    zh: '嵌入服务返回的向量数与要索引的对话内容不一致',
    ja: '埋め込みサービスが返したベクトルの数が、インデックスする会話の内容と一致しません',
  },
  'line.memory.missing_summary': { en: 'Missing summary embedding', zh: '缺少摘要的嵌入向量', ja: '要約の埋め込みがありません' },
  'line.memory.anthropic_embedding': {
    en: 'Embedding role does not support Anthropic-compatible endpoints. Use an OpenAI-compatible embedding gateway.',
    zh: '嵌入角色不支持 Anthropic 兼容的端点。请使用 OpenAI 兼容的嵌入网关。',
    ja: '埋め込みのロールは Anthropic 互換のエンドポイントに対応していません。OpenAI 互換の埋め込みゲートウェイを使ってください。',
  },
  // Why an export wrote no file (under the composer).
  'line.export.not_synced': {
    en: 'Failed to sync chat transcript: {reason}',
    zh: '无法同步对话记录：{reason}',
    ja: '会話の記録を同期できませんでした：{reason}',
  },
  'line.export.not_read': {
    en: 'Failed to read chat transcript: {reason}',
    zh: '无法读取对话记录：{reason}',
    ja: '会話の記録を読み込めませんでした：{reason}',
  },
  'line.export.assets': {
    en: 'Failed to prepare export assets: {reason}',
    zh: '无法准备导出所需的图片等资源：{reason}',
    ja: 'エクスポートに使う画像などを準備できませんでした：{reason}',
  },
  'line.export.document_not_written': {
    en: 'Failed to write export document: {reason}',
    zh: '无法写入导出的文档：{reason}',
    ja: 'エクスポートする文書を書き込めませんでした：{reason}',
  },
  'line.export.file_not_written': {
    en: 'Failed to write export file: {reason}',
    zh: '无法写入导出文件：{reason}',
    ja: 'エクスポートファイルを書き込めませんでした：{reason}',
  },
  'line.export.no_report': {
    en: 'No assistant report content available for export.',
    zh: '没有可以导出的助手回复内容。',
    ja: 'エクスポートできるアシスタントの回答がありません。',
  },
  'line.export.no_assistant': { en: 'No assistant content found', zh: '找不到助手的回复内容', ja: 'アシスタントの回答が見つかりません' },
  'line.export.report_empty': { en: 'Chat report is empty', zh: '对话报告是空的', ja: '会話のレポートが空です' },
  // A conversation whose files the core could not delete (the delete dialog).
  'line.session.folder_not_deleted': {
    en: 'Failed to delete session folder {path}: {reason}',
    zh: '无法删除会话文件夹 {path}：{reason}',
    ja: 'セッションフォルダー {path} を削除できませんでした：{reason}',
  },
  // Why an update was not checked, downloaded or installed (the update notice).
  'line.update.asset_missing': {
    en: 'Update download failed because the release asset was not found.',
    zh: '更新下载失败：找不到该版本的安装包。',
    ja: '更新のダウンロードに失敗しました：このリリースのパッケージが見つかりません。',
  },
  'line.update.manifest_missing': {
    en: 'Update check failed because the release manifest was not found.',
    zh: '检查更新失败：找不到版本清单。',
    ja: '更新の確認に失敗しました：リリースの一覧が見つかりません。',
  },
  'line.update.metadata_invalid': {
    en: 'Update metadata is invalid. Please publish a fresh release and try again.',
    zh: '更新信息无效。请发布新的版本后重试。',
    ja: '更新情報が無効です。新しいリリースを公開してから再試行してください。',
  },
  'line.update.signature': {
    en: 'Downloaded update failed signature verification.',
    zh: '下载的更新未通过签名验证。',
    ja: 'ダウンロードした更新は署名の検証に失敗しました。',
  },
  'line.update.install_failed': { en: 'Update install failed. {reason}', zh: '更新安装失败。{reason}', ja: '更新のインストールに失敗しました。{reason}' },
  'line.update.download_failed': { en: 'Update download failed. {reason}', zh: '更新下载失败。{reason}', ja: '更新のダウンロードに失敗しました。{reason}' },
  'line.update.check_failed': { en: 'Update check failed. {reason}', zh: '检查更新失败。{reason}', ja: '更新の確認に失敗しました。{reason}' },
  // Why a sign-in did not go through (the sign-in dialog and notice), the page's own fallbacks among them.
  'line.sign_in.refused': {
    en: 'OAuth authorization failed: {reason}',
    zh: '登录授权失败：{reason}',
    ja: 'ログインの認可に失敗しました：{reason}',
  },
  'line.sign_in.state_mismatch': {
    en: 'OAuth state mismatch',
    zh: '登录回调与这次登录不匹配（它可能来自较早打开的登录页面）',
    ja: 'ログインのコールバックが今回のログインと一致しません（前に開いたログインページからのものかもしれません）',
  },
  'line.sign_in.code_missing': { en: 'OAuth code is missing', zh: '登录回调中缺少授权码', ja: 'ログインのコールバックに認可コードがありません' },
  'line.sign_in.exchange_status': {
    en: 'OAuth code exchange failed with HTTP {status}',
    zh: '用授权码换取登录凭据失败（HTTP {status}）',
    ja: '認可コードをログイン情報に交換できませんでした（HTTP {status}）',
  },
  'line.sign_in.exchange_failed': {
    en: 'OAuth code exchange request failed: {reason}',
    zh: '用授权码换取登录凭据的请求失败：{reason}',
    ja: '認可コードをログイン情報に交換するリクエストが失敗しました：{reason}',
  },
  'line.sign_in.no_listener': {
    en: 'Unable to start local OAuth callback on http://{address}: {reason}',
    zh: '无法在 http://{address} 上启动本地登录回调：{reason}',
    ja: 'http://{address} でローカルのログインコールバックを開始できません：{reason}',
  },
  'line.sign_in.timed_out': {
    en: 'Authorization timed out. Please try again.',
    zh: '授权已超时，请重试。',
    ja: '認可がタイムアウトしました。もう一度お試しください。',
  },
  'line.sign_in.no_start': {
    en: 'The sign-in did not give a start address.',
    zh: '登录没有给出起始地址。',
    ja: 'ログインの開始アドレスが得られませんでした。',
  },
  'line.sign_in.token_incomplete': {
    en: 'OAuth token response missing access_key/access_token',
    zh: '登录凭据的回应中没有访问密钥或访问令牌',
    ja: 'ログイン情報の応答にアクセスキーもアクセストークンもありません',
  },
  'line.sign_in.failed': {
    en: 'Authorization failed. Please try again.',
    zh: '授权失败，请重试。',
    ja: '認可に失敗しました。もう一度お試しください。',
  },
  'line.sign_in.no_token': {
    en: 'Authorization response missing token.',
    zh: '授权的回应中没有登录凭据。',
    ja: '認可の応答にログイン情報がありません。',
  },
  // The maker's services' own fallbacks when a reply says nothing of its own (the share dialog, the share records,
  // the skill import, the account): a status or a code is what it carries.
  'line.service.failed': {
    en: 'Failed to fetch Quillop API: {status}',
    zh: '请求 Quillop 服务失败：{status}',
    ja: 'Quillop サービスへのリクエストに失敗しました：{status}',
  },
  'line.service.code': { en: 'Quillop API error {code}', zh: 'Quillop 服务返回了错误 {code}', ja: 'Quillop サービスがエラー {code} を返しました' },
  'line.service.no_credential': {
    en: 'Missing Quillop/Connect credential',
    zh: '缺少 Quillop 的登录凭据，请先登录',
    ja: 'Quillop のログイン情報がありません。先にログインしてください',
  },
  'line.service.user_info': { en: 'Failed to fetch user info', zh: '获取用户信息失败', ja: 'ユーザー情報の取得に失敗しました' },
  'line.service.user_info_status': {
    en: 'Failed to fetch user info: {status}',
    zh: '获取用户信息失败：{status}',
    ja: 'ユーザー情報の取得に失敗しました：{status}',
  },
  'line.service.share_generate': {
    en: 'Failed to generate shared resource: {status}',
    zh: '生成分享失败：{status}',
    ja: '共有の作成に失敗しました：{status}',
  },
  'line.service.share_list': {
    en: 'Failed to list shared resources: {status}',
    zh: '加载分享记录失败：{status}',
    ja: '共有の一覧の読み込みに失敗しました：{status}',
  },
  'line.service.share_metadata': {
    en: 'Failed to load shared file metadata: {status}',
    zh: '加载分享文件的信息失败：{status}',
    ja: '共有ファイルの情報の読み込みに失敗しました：{status}',
  },
  'line.service.share_download': { en: 'Failed to download shared file', zh: '下载分享的文件失败', ja: '共有ファイルのダウンロードに失敗しました' },
  'line.service.share_download_status': {
    en: 'Failed to download shared file: {status}',
    zh: '下载分享的文件失败：{status}',
    ja: '共有ファイルのダウンロードに失敗しました：{status}',
  },
  'line.service.share_update': {
    en: 'Failed to update shared resource: {status}',
    zh: '更新分享失败：{status}',
    ja: '共有の更新に失敗しました：{status}',
  },
  'line.service.share_delete': {
    en: 'Failed to delete shared resource: {status}',
    zh: '删除分享失败：{status}',
    ja: '共有の削除に失敗しました：{status}',
  },
  'line.service.share_cancel': {
    en: 'Failed to cancel shared resource: {status}',
    zh: '取消分享失败：{status}',
    ja: '共有の取り消しに失敗しました：{status}',
  },
  // A file the core would not prepare for sharing (the share dialog), by the code it answers with.
  'line.share.not_found': {
    en: 'SHARED_RESOURCE_FILE_NOT_FOUND',
    zh: '要分享的文件不存在（它可能已被移动或删除）',
    ja: '共有するファイルがありません（移動または削除された可能性があります）',
  },
  'line.share.empty': { en: 'SHARED_RESOURCE_FILE_EMPTY', zh: '要分享的文件是空的', ja: '共有するファイルが空です' },
  'line.share.link': {
    en: 'SHARED_RESOURCE_FILE_SYMLINK_NOT_ALLOWED',
    zh: '要分享的文件是符号链接，不能分享',
    ja: '共有するファイルはシンボリックリンクのため共有できません',
  },
  'line.share.not_regular': { en: 'SHARED_RESOURCE_FILE_NOT_REGULAR', zh: '要分享的不是普通文件', ja: '共有するものは通常のファイルではありません' },
  'line.share.type': {
    en: 'SHARED_RESOURCE_FILE_TYPE_UNSUPPORTED',
    zh: '只能分享 HTML 文件和技能包',
    ja: '共有できるのは HTML ファイルとスキルパッケージだけです',
  },
  'line.share.outside_session': {
    en: 'SHARED_RESOURCE_FILE_OUTSIDE_SESSION',
    zh: '要分享的文件不在此会话的文件夹中',
    ja: '共有するファイルがこのセッションのフォルダーにありません',
  },
  'line.share.session_not_found': {
    en: 'SHARED_RESOURCE_SESSION_NOT_FOUND',
    zh: '找不到此对话的会话文件夹',
    ja: 'この会話のセッションフォルダーが見つかりません',
  },
  'line.share.not_read': {
    en: 'SHARED_RESOURCE_FILE_READ_FAILED: {reason}',
    zh: '无法读取要分享的文件：{reason}',
    ja: '共有するファイルを読み込めませんでした：{reason}',
  },
  'line.share.ambiguous': {
    en: 'SHARED_RESOURCE_RELATIVE_PATH_AMBIGUOUS: {path}',
    zh: '“{path}”在会话的多个文件夹中都能找到，无法确定要分享哪一个',
    ja: '「{path}」はセッションの複数のフォルダーに当てはまり、どれを共有するか決められません',
  },
});

// The actions a declined approval names (`{action}` in its line), by their names in the core; an
// action not here is shown by its name.
registerTexts('coreLineActions', Object.fromEntries(([
  ['run', '运行', '実行'],
  ['run_builder', '运行生成程序', 'ビルダーの実行'],
  ['ensure', '准备运行环境', '実行環境の準備'],
  ['ensure_bootstrap', '准备引导程序', 'ブートストラップの準備'],
  ['ensure_python', '准备 Python', 'Python の準備'],
  ['ensure_workspace_env', '准备会话的运行环境', 'セッションの実行環境の準備'],
  ['apply_sync', '同步依赖', '依存関係の同期'],
  ['apply_skill_sync', '同步技能的依赖', 'スキルの依存関係の同期'],
  ['rebuild', '重建运行环境', '実行環境の作り直し'],
  ['create', '创建', '作成'],
  ['update', '更新', '更新'],
  ['install', '安装', 'インストール'],
  ['enable', '启用', '有効化'],
  ['disable', '停用', '無効化'],
  ['delete', '删除', '削除'],
  ['refresh', '刷新', '再読み込み'],
  ['create_one_time', '创建一次性定时任务', '1 回限りの予約タスクの作成'],
  ['write', '写入', '書き込み'],
  ['append', '追加写入', '追記'],
  ['begin_write', '开始写入', '書き込みの開始'],
  ['touch', '创建或更新文件', 'ファイルの作成・更新'],
  ['mkdir', '创建文件夹', 'フォルダーの作成'],
  ['rm', '删除', '削除'],
  ['mv', '移动', '移動'],
  ['cp', '复制', 'コピー'],
  ['materialize', '生成文件', 'ファイルの生成'],
] as const).map(([action, zh, ja]) => [`${CORE_LINE_ACTION}${action}`, { en: action, zh, ja }])));

// Lines stored in other words, and the row each is worded by: earlier versions kept the stopped
// line in the page's language; the page's own line of a cancelled queued turn and of a failure that
// came without words; a declined approval's line as the core writes it for a Chinese or Japanese turn;
// the window refusals of earlier versions, which called their estimates the server's counts.
addCoreLines(coreLineTexts, [
  ['已停止。', 'line.stopped'],
  ['停止しました。', 'line.stopped'],
  [CANCELLED_BEFORE_START_LINE, 'line.cancelled_before_start'],
  ['Unknown error', 'failure.generic'],
  ['已按你的选择取消本次操作，未执行任何变更。', 'line.approval.declined_plain'],
  ['已按你的选择取消本次 {action} 操作，未执行任何变更。', 'line.approval.declined_action'],
  ['已按你的选择取消本次 {action} 操作，未执行变更：{summary}', 'line.approval.declined'],
  ['承認が却下されたため、この操作をキャンセルしました。変更は実行していません。', 'line.approval.declined_plain'],
  ['承認が却下されたため、{action} 操作をキャンセルしました。変更は実行していません。', 'line.approval.declined_action'],
  ['承認が却下されたため、{action} 操作をキャンセルしました。変更は実行していません: {summary}', 'line.approval.declined'],
  ['Your message ({chars} characters, about {tokens} tokens as the server counts them) does not fit in the model\'s context window of {window} tokens: at most {most} of them hold a prompt beside the answer, and the agent\'s instructions, the tool definitions and the rest of the request leave about {left} of them for it. Shorten the message or send it in parts, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.message_room'],
  ['Your message ({chars} characters, about {tokens} tokens as the server counts them) does not fit in the model\'s context window of {window} tokens: at most {most} of them hold a prompt beside the answer, and the agent\'s instructions, the tool definitions and the rest of the request leave it no room. Shorten the message or send it in parts, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.message_no_room'],
  ['The model\'s context window is {window} tokens, but the agent\'s instructions and tool definitions alone need about {fixed} tokens as the server counts them, so no message fits beside them. Use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.fixed_estimated'],
  ['The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} as the server counts them, and the result of the `{tool}` call (about {tokens} tokens even cut to its head) does not fit beside them. Ask for a smaller part of it, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.tool_result_estimated'],
  ['The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} as the server counts them, and the result of a tool call (about {tokens} tokens even cut to its head) does not fit beside them. Ask for a smaller part of it, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.tool_result_unnamed_estimated'],
  ['The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} as the server counts them, and the {results} tool results the request carries (the largest, of `{tool}`, about {tokens} tokens even cut to its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.tool_results_estimated'],
  ['The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} as the server counts them, and the {results} tool results the request carries (the largest, of a tool, about {tokens} tokens even cut to its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.tool_results_unnamed_estimated'],
  ['The model\'s context window is {window} tokens, and at most {most} of them hold a prompt beside the answer; the agent\'s instructions and tool definitions take about {fixed} as the server counts them, and the conversation (about {whole} tokens with them) does not fit beside them even with its older messages left out. Start a new chat, or use a model with a longer context window, or start the model server with a larger context size if the model allows it.',
    'line.fit.conversation_estimated'],
]);
