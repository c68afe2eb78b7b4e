/*
 * Turns what is known about a step that ended without content into a logged diagnostic and, in a
 * separate call, into a message for the user. log_empty_chat_model_response copies the facts into
 * a record, logs it twice (a structured event and a text line) and returns it. user_message takes
 * such a record, lets root_cause pick one cause by ordered tests, and uses that cause as a row
 * number in one of two sentence tables. The enumeration, the rows of both tables and the split at
 * refusal_explained therefore have to change together. No state is kept between calls.
 */
#include "llm/diagnostics/empty_response.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "llm/step_result.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

namespace {

// The values double as row numbers. Those below refusal_explained index kCauseTexts directly; the
// others index kExplainedCauseTexts after refusal_explained is subtracted. With output_limit at 8
// and refusal_explained at 9, prompt_blocked (10) reads row 1 of the second table. A new cause
// with a fixed sentence goes just before refusal_explained, with its row added at the end of
// kCauseTexts.
enum class RootCause {
  connection_failure,
  empty_after_replay,
  refusal,
  content_safety,
  no_data,
  reasoning_only,
  finished_without_content,
  nothing_returned,
  output_limit,
  // These carry the provider's own words or the wait's seconds ({} in their sentences).
  refusal_explained,
  prompt_blocked,
  replay_unanswered,
};

// The seconds of a replay's wait that ended unanswered, from its error text.
std::optional<std::string> replay_wait_seconds(const EmptyResponseDiagnostic& d) {
  // Only an error that begins with the timeout prefix is read as a wait; any other error text is
  // left for root_cause to treat as a connection failure.
  if (!d.error || !d.error->starts_with(replay_timeout_prefix)) return std::nullopt;
  std::string seconds;
  // The + 1 steps over the one character between the prefix and the number. If the error is the
  // prefix alone, the start lies past the end and the size check stops the loop before any access.
  // Digits are collected up to the first other character, so "45 seconds" after the separator
  // gives "45"; they stay text, so no number can overflow.
  for (std::size_t at = replay_timeout_prefix.size() + 1; at < d.error->size() && infra::is_ascii_digit((*d.error)[at]); ++at)
    seconds += (*d.error)[at];
  // A prefix without digits counts as no wait at all, so a returned value is never empty and can
  // be put into the sentence as it is.
  if (seconds.empty()) return std::nullopt;
  return seconds;
}

// The first matching test wins, so the order of the tests is the priority of the causes. Moving
// one changes the message for diagnostics that match several.
RootCause root_cause(const EmptyResponseDiagnostic& d) {
  auto status = infra::ascii_lowercase(d.status);
  // The finish reason is compared as sent: a padded one matches nothing.
  auto finish = infra::ascii_lowercase(d.provider_finish_reason.value_or(""));
  // Comes before the error test, so a diagnostic with both a block reason and an error reports the
  // block. Returning this cause only when the reason is set is what lets user_message dereference
  // it.
  if (d.prompt_block_reason) return RootCause::prompt_blocked;
  // The server answered the stream, so a replay it left unanswered is a wait, not the network.
  if (replay_wait_seconds(d)) return RootCause::replay_unanswered;
  // Any other error settles the cause here; finish reason, status and reasoning counts are not
  // looked at any more.
  if (d.error) return RootCause::connection_failure;
  // Stopped at the output limit: whatever reasoning came was cut with it, and
  // a replay (when one was made) stopped the same way.
  if (is_output_limit_finish(finish)) return RootCause::output_limit;
  // The status is searched for a substring, so text around the marker does not matter. Standing
  // before the finish reason tests, it wins for a replay that came back empty with the finish
  // reason "safety".
  if (status.find("non_stream_replay_empty_result") != std::string::npos) return RootCause::empty_after_replay;
  if (finish == "safety" || finish == "content_filter" || finish == "blocked") return RootCause::content_safety;
  // The explanation chooses the table: with it the sentence has a slot for the provider's words,
  // without it the fixed sentence is used.
  if (finish == "refusal") return d.refusal_explanation ? RootCause::refusal_explained : RootCause::refusal;
  // The same cause is reached by the status text or, on the next line, by the stream flag. Both
  // come before the reasoning counts, so those matter only when a payload was seen.
  if (status.find("without_payload") != std::string::npos) return RootCause::no_data;
  if (!d.saw_stream_payload) return RootCause::no_data;
  // Either count is enough: 0 thinking characters and 120 replayed reasoning characters still give
  // reasoning_only. It precedes the finish reason test, so reasoning followed by a normal "stop"
  // is reported as reasoning without an answer.
  if (d.thinking_chars != 0 || d.reasoning_replay_chars != 0) return RootCause::reasoning_only;
  // A missing and an empty finish reason are the same here, since both became "" above; either one
  // leads to nothing_returned.
  if (!finish.empty()) return RootCause::finished_without_content;
  return RootCause::nothing_returned;
}

// Both views point at string literals in the constant tables, so copies of this struct stay valid
// for the whole program.
struct CauseTexts {
  std::string_view sentence;
  std::string_view hint;
};

// One row per root cause, in the enumeration's order; columns en, zh, ja.
constexpr std::array<std::array<CauseTexts, 3>, 9> kCauseTexts{{
    {{{"The connection was unstable and the AI service could not return a response after several attempts.",
       "Please check your network connection and try again."},
      {"网络连接不稳定，AI 服务多次尝试后仍未能返回内容。", "请检查网络连接后重试。"},
      {"ネットワーク接続が不安定で、AI サービスは再試行しても応答を返せませんでした。",
       "ネットワーク接続を確認してから再試行してください。"}}},
    {{{"The AI service retried but still did not generate any content.",
       "Please try again in a moment, or rephrase your question."},
      {"AI 服务重试后仍然没有生成任何内容。", "请稍后重试，或换一种说法重新提问。"},
      {"AI サービスは再試行しても内容を生成しませんでした。",
       "しばらくしてから再試行するか、表現を変えて質問してください。"}}},
    {{{"The AI declined this request without giving a specific explanation.",
       "Please adjust your question and try again."},
      {"AI 拒绝了这次请求，但没有给出具体说明。", "请调整提问内容后重试。"},
      {"AI はこのリクエストを拒否しましたが、具体的な説明はありませんでした。",
       "質問内容を調整してから再試行してください。"}}},
    {{{"This request triggered a content safety policy, so the AI returned no content.",
       "Please adjust your question and try again."},
      {"这次请求触发了内容安全策略，AI 没有返回内容。", "请调整提问内容后重试。"},
      {"このリクエストはコンテンツ安全ポリシーに該当し、AI は応答を返しませんでした。",
       "質問内容を調整してから再試行してください。"}}},
    {{{"No response data was received from the AI service, usually due to a dropped connection or a temporary "
       "outage.",
       "Please check your network connection and try again."},
      {"没有收到 AI 服务返回的任何数据，通常是网络中断或服务暂时不可用。", "请检查网络连接后重试。"},
      {"AI サービスからの応答データが届きませんでした。多くの場合、ネットワーク中断やサービスの一時的な停止が原因です。",
       "ネットワーク接続を確認してから再試行してください。"}}},
    {{{"The AI only finished its internal reasoning and did not produce a final answer.",
       "Please try again, or rephrase your question."},
      {"AI 只完成了内部思考，没有输出最终回答。", "请重试，或换一种说法重新提问。"},
      {"AI は内部的な思考のみを行い、最終的な回答を出力しませんでした。",
       "再試行するか、表現を変えて質問してください。"}}},
    {{{"The AI ended its response but produced no content.", "Please try again in a moment."},
      {"AI 结束了这次回答，但没有产出任何内容。", "请稍后重试。"},
      {"AI は応答を終了しましたが、内容を生成しませんでした。", "しばらくしてから再試行してください。"}}},
    {{{"The AI returned no content this time.", "Please try again in a moment."},
      {"AI 这次没有返回任何内容。", "请稍后重试。"},
      {"AI は今回、内容を返しませんでした。", "しばらくしてから再試行してください。"}}},
    {{{"The model server stopped at its output limit before the AI wrote an answer.",
       "A reasoning model may have spent that room on its thinking, or the conversation left it too little: raise "
       "the answer limit (LLM_MAX_TOKENS), give the model a larger context window, or start a new chat."},
      {"模型服务器在 AI 写出回答之前就达到了输出上限。",
       "推理模型可能把这部分空间都用在了思考上，或者对话留给它的空间太少：请调高回答上限（LLM_MAX_TOKENS）、为模型设置更大的上下文窗口，"
       "或新建对话。"},
      {"AI が回答を書く前に、モデルサーバーが出力の上限に達しました。",
       "推論モデルがその余地を思考に使い切ったか、会話が残す余地が少なすぎた可能性があります。回答の上限（LLM_MAX_TOKENS）を上げるか、"
       "モデルのコンテキストウィンドウを大きくするか、新しいチャットを始めてください。"}}},
}};

// The sentences of the causes with words or a figure of their own, in the
// enumeration's order from refusal_explained; columns en, zh, ja.
constexpr std::array<std::array<CauseTexts, 3>, 3> kExplainedCauseTexts{{
    {{{"The AI declined this request: {}", "Please adjust your question and try again."},
      {"AI 拒绝了这次请求：{}", "请调整提问内容后重试。"},
      {"AI はこのリクエストを拒否しました：{}", "質問内容を調整してから再試行してください。"}}},
    {{{"The AI service blocked this request before answering (block reason: {}).",
       "Please adjust your question and try again."},
      {"AI 服务在回答之前拦截了这次请求（拦截原因：{}）。", "请调整提问内容后重试。"},
      {"AI サービスは回答する前にこのリクエストをブロックしました（ブロック理由：{}）。",
       "質問内容を調整してから再試行してください。"}}},
    {{{"The model service ended its streamed answer without any content, and the same request sent again without "
       "streaming got no answer within {} seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 "
       "seconds).",
       "A server that answers one request at a time may still be busy with another chat or reading a long prompt: "
       "try again once it is free, or raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS."},
      {"模型服务以流式方式结束了回答但没有任何内容，不使用流式再次发送的同一请求在 {} 秒内没有得到回答（此等待由 "
       "LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS 设置，最多 600 秒）。",
       "一次只处理一个请求的服务器可能仍在处理另一个对话或读取很长的提示：请在它空闲后重试，或调高 "
       "LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS。"},
      {"モデルサービスはストリーミングの応答を内容のないまま終え、ストリーミングなしで送り直した同じリクエストにも {} "
       "秒以内に応答がありませんでした（この待ち時間は LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS で設定します。最大 600 秒）。",
       "一度に 1 つのリクエストしか処理しないサーバーは、別のチャットの処理や長いプロンプトの読み込みでまだ忙しい可能性があります。"
       "空いてから再試行するか、LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS を大きくしてください。"}}},
}};

// Opens the message in all three languages and is not translated, so the text can be recognised
// whatever the interface language.
constexpr std::string_view kMarker = "EMPTY_MODEL_RESPONSE_ROOT_CAUSE:";

}  // namespace

// Nothing is classified here: the record keeps the raw facts, and the cause is worked out from
// them when user_message is called.
EmptyResponseDiagnostic log_empty_chat_model_response(const EmptyResponseFacts& facts) {
  EmptyResponseDiagnostic d;
  d.provider = facts.provider;
  d.endpoint_group = facts.endpoint_group;
  d.request_id = facts.request_id;
  d.status = facts.status;
  d.provider_finish_reason = facts.finish_reason;
  // Cut before anything is logged, so the event, the text line and the returned record carry the
  // same error text.
  if (facts.error) d.error = cut_diagnostic_error(*facts.error);
  d.usage = facts.usage;
  d.attempt = facts.attempt;
  d.assistant_text_chars = facts.assistant_text_chars;
  d.thinking_chars = facts.thinking_chars;
  d.reasoning_replay_chars = facts.reasoning_replay_chars;
  d.block_count = facts.block_count;
  d.tool_calls = facts.tool_calls;
  d.step = facts.step;
  d.saw_stream_payload = facts.saw_stream_payload;
  d.refusal_explanation = facts.refusal_explanation;
  d.prompt_block_reason = facts.prompt_block_reason;

  const std::string finish = d.provider_finish_reason.value_or("none");
  const std::string error = d.error.value_or("");
  // The refusal explanation and the prompt block reason are in neither log output; they travel
  // only in the returned record.
  infra::log_event("WARN", "api.empty_response",
                   {
                       {"provider", d.provider},
                       {"endpoint_group", d.endpoint_group},
                       {"request_id", d.request_id},
                       {"step", d.step},
                       {"attempt", d.attempt},
                       {"status", d.status},
                       {"provider_finish_reason", finish},
                       {"assistant_text_chars", d.assistant_text_chars},
                       {"thinking_chars", d.thinking_chars},
                       {"reasoning_replay_chars", d.reasoning_replay_chars},
                       {"block_count", d.block_count},
                       {"tool_calls", d.tool_calls},
                       {"saw_stream_payload", d.saw_stream_payload},
                       {"provider_usage_observed", d.usage.usage_observed},
                       {"provider_input_tokens", d.usage.input_tokens},
                       {"provider_output_tokens", d.usage.output_tokens},
                       {"provider_cache_read_input_tokens", d.usage.cache_read_input_tokens},
                       {"provider_cache_creation_input_tokens", d.usage.cache_creation_input_tokens},
                       {"error_code", error},
                   });
  // The placeholders are filled by position, so a new field needs its argument at the same place
  // in the list. Two swapped counts would still compile and be logged under each other's names.
  infra::log_text(
      "WARN",
      fmt::format("[llm] empty chat model response provider={} endpoint_group={} request={} step={} attempt={} "
                  "status={} finish_reason={} assistant_text_chars={} thinking_chars={} reasoning_replay_chars={} "
                  "block_count={} tool_calls={} saw_stream_payload={} provider_usage_observed={} "
                  "provider_input_tokens={} provider_output_tokens={} provider_cache_read_input_tokens={} "
                  "provider_cache_creation_input_tokens={} error={}",
                  d.provider, d.endpoint_group, d.request_id, d.step, d.attempt, d.status, finish,
                  d.assistant_text_chars, d.thinking_chars, d.reasoning_replay_chars, d.block_count, d.tool_calls,
                  d.saw_stream_payload, d.usage.usage_observed, d.usage.input_tokens, d.usage.output_tokens,
                  d.usage.cache_read_input_tokens, d.usage.cache_creation_input_tokens, error));
  return d;
}

std::string user_message(const EmptyResponseDiagnostic& diagnostic, std::string_view ui_language) {
  // The number is the table column: 0 English, 1 Chinese, 2 Japanese. Codes are compared exactly,
  // so "zh-CN" gets the English column.
  const std::size_t language = ui_language == "zh" || ui_language == "cn" ? 1 : ui_language == "ja" ? 2 : 0;
  const RootCause cause = root_cause(diagnostic);
  CauseTexts texts;
  std::string sentence;
  // The comparison relies on the enumeration order. replay_unanswered is 11, so 11 - 9 reads row
  // 2, the last of the explained sentences.
  if (cause >= RootCause::refusal_explained) {
    texts = kExplainedCauseTexts[static_cast<std::size_t>(cause) - static_cast<std::size_t>(RootCause::refusal_explained)]
                                [language];
    // The dereferences need no check because root_cause returns each of these causes only when its
    // value is present, and parsing the same unchanged error again gives the same seconds. The
    // last branch takes every remaining cause, so a new one in this group needs its own branch or
    // it would read a wait that is not there.
    const std::string words = cause == RootCause::prompt_blocked      ? *diagnostic.prompt_block_reason
                              : cause == RootCause::refusal_explained ? *diagnostic.refusal_explanation
                                                                      : *replay_wait_seconds(diagnostic);
    // The sentence comes from a table chosen at run time, so it has to be passed through
    // fmt::runtime and its placeholder is not checked at compile time. The provider's words are an
    // argument, not part of the format, so braces in them are copied as they are.
    sentence = fmt::format(fmt::runtime(texts.sentence), words);
  } else {
    // These sentences are copied without formatting; a {} in one of them would reach the user as
    // written.
    texts = kCauseTexts[static_cast<std::size_t>(cause)][language];
    sentence = std::string(texts.sentence);
  }
  // Request id "abc" at step 2 gives "abc-2". Both parts are also fields of the logged event, so
  // the reference leads from a user's report to its log entry.
  const std::string reference = fmt::format("{}-{}", diagnostic.request_id, diagnostic.step);
  // The cases differ only in the wording and brackets of the reference; English is the default,
  // matching column 0.
  switch (language) {
    case 1:
      return fmt::format("{} {} {}（错误参考号：{}）", kMarker, sentence, texts.hint, reference);
    case 2:
      return fmt::format("{} {} {}（エラー参照番号：{}）", kMarker, sentence, texts.hint, reference);
    default:
      return fmt::format("{} {} {} (Error reference: {})", kMarker, sentence, texts.hint, reference);
  }
}

}  // namespace ostrel::llm
