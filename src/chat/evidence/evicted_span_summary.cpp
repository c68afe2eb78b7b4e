// The summary of the history that has dropped out of the model's context:
// once the messages not yet summarised (the newest 24 included) estimate at
// the trigger's threshold or more, the span before the newest 24 is summarised
// in the background and appended to the session's evicted-span summaries.
#include <algorithm>
#include <memory>

#include "chat/evidence/after_turn_tasks.hpp"
#include "chat/evidence/after_turn_updates.hpp"
#include "context_packs/history_summary.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/memory_calls.hpp"
#include "llm/token_estimate.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::size_t summary_reason_chars = 160;
constexpr std::string_view summary_event = "session.history.evicted_span_summary";

// Owns copies of its inputs and a share of the session store, because the job runs on another
// thread after the caller's AfterTurnUpdate may be gone. `span_start` is inclusive and `span_end`
// exclusive, both counted in messages from the start of the history.
struct SummaryJob {
  std::shared_ptr<runtime::SessionStore> sessions;
  std::string session_id;
  std::string request_id;
  std::vector<llm::AnthropicMessage> span;
  std::uint64_t span_start = 0;
  std::uint64_t span_end = 0;
  std::string previous_summary;
  std::string reply_language;
  llm::LlmService service;
};

void log_summary_failed(const SummaryJob& job, std::string_view reason) {
  infra::log_event("WARN", summary_event,
                   Json{{"request_id", job.request_id},
                        {"status", "summary_failed"},
                        {"reason", infra::truncate_value(reason, summary_reason_chars)}});
}

void run_summary_job(const SummaryJob& job, std::stop_token shutdown) {
  const std::string rendered = context_packs::render_message_span_for_summary(job.span);
  // A span that renders to nothing visible ends here, before a model call is spent on it.
  if (infra::is_all_whitespace(rendered)) return;
  std::expected<std::string, std::string> summary;
  bool timed_out = false;
  {
    // The limit lives only in this block, so it covers the model call and not the storing of the
    // result. Its timeout must therefore be read before the block closes.
    const infra::CallLimit limit(infra::slow_constant(history_summary_time_limit), shutdown);
    summary = llm::summarize_history_span(job.service, job.request_id, rendered, job.previous_summary,
                                          job.reply_language, limit.token());
    // Counts as a timeout only when the call failed, so a summary that arrives just at the
    // deadline is still used.
    timed_out = !summary && limit.timed_out();
  }
  if (timed_out) {
    infra::log_event("WARN", summary_event, Json{{"request_id", job.request_id}, {"status", "summary_timeout"}});
    return;
  }
  if (!summary) {
    // During shutdown the call's own error would only reflect the stop, so the log gives the
    // shutdown as the reason.
    log_summary_failed(job, shutdown.stop_requested() ? "the application is shutting down" : summary.error());
    return;
  }
  // The session may have changed while the model was working. The store gets `span_end` to judge
  // that, and a refusal is logged as a skip rather than a failure.
  const bool appended =
      runtime::update_session_append_evicted_summary_if_current(*job.sessions, job.session_id, *summary, job.span_end);
  infra::log_event("INFO", summary_event,
                   Json{{"request_id", job.request_id},
                        {"status", appended ? "appended" : "skipped_stale_or_empty"},
                        {"span_start", job.span_start},
                        {"span_end", job.span_end}});
}

}  // namespace

void spawn_evicted_span_summary_after_completion(const AfterTurnUpdate& update) {
  const std::vector<llm::AnthropicMessage>& messages = update.messages;
  const auto stored = runtime::find_session_history_summary(*update.manager.sessions, update.session_id);
  if (!stored) return;
  const std::uint64_t summarized = stored->summarized_message_count;
  const auto& summaries = stored->evicted_span_summaries;

  const std::size_t n = messages.size();
  // The first test keeps the unsigned subtraction from wrapping. With 60 messages and 20
  // summarised, the span is [20, 36); with 44 messages it would be empty and nothing starts.
  if (n < summary_raw_tail_messages || n - summary_raw_tail_messages <= summarized) return;
  const std::size_t span_end = n - summary_raw_tail_messages;
  const std::size_t span_start = static_cast<std::size_t>(summarized);

  const Json no_tools = Json::array();
  // The estimate for a prompt without messages is subtracted below, leaving only what the
  // unsummarised messages add.
  const std::uint64_t baseline = llm::estimate_prompt_tokens_for_debug("", {}, no_tools);
  const std::vector<llm::AnthropicMessage> tail(messages.begin() + static_cast<std::ptrdiff_t>(span_start),
                                                messages.end());
  const std::uint64_t with_tail = llm::estimate_prompt_tokens_for_debug("", tail, no_tools);
  const std::uint64_t unsummarised = with_tail > baseline ? with_tail - baseline : 0;
  const std::uint64_t budget = std::max<std::uint64_t>(update.service.input_token_budget, summary_budget_floor_tokens);
  // Multiplies before dividing so that the whole-number percentage is not lost. An input budget of
  // 50000 is raised to 64000, and at 80 percent the summary starts from 51200 estimated tokens.
  if (unsummarised < budget * update.service.context_autocompact_pct / 100) return;

  // `tail` already begins at `span_start`, so the span is its first `span_end - span_start`
  // messages, 16 in the example of 60 and 20. Only the end of the latest summary goes along as the
  // previous one.
  const auto job = std::make_shared<const SummaryJob>(SummaryJob{.sessions = update.manager.sessions,
                 .session_id = update.session_id,
                 .request_id = update.request_id,
                 .span = {tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(span_end - span_start)},
                 .span_start = span_start,
                 .span_end = span_end,
                 .previous_summary =
                     summaries.empty() ? std::string()
                                       : std::string(infra::utf8_suffix(summaries.back(), previous_summary_tail_chars)),
                 .reply_language = update.reply_language,
                 .service = update.service});
  auto started = update.manager.after_turn_tasks->runner.spawn(
      [job](std::stop_token shutdown) { run_summary_job(*job, shutdown); });
  // Without a thread the job never runs, so the failure is logged here from the caller.
  if (!started) log_summary_failed(*job, started.error());
}

}  // namespace ostrel::chat
