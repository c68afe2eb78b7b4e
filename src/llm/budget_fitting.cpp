#include "llm/budget_fitting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/context_window.hpp"
#include "llm/token_estimate.hpp"
#include "llm/tool_result_truncation.hpp"
#include "llm/transport/stream_errors.hpp"
#include "runtime/upward_slots.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {
namespace {

bool is_context_pack_text(std::string_view text) {
  return text.find("<history_tail>") != std::string_view::npos ||
         text.find("<ucmf_context_pack>") != std::string_view::npos;
}

bool is_registry_payload(const ContentBlock& block) {
  const auto* payload = std::get_if<ContextPayloadBlock>(&block);
  return payload && payload->kind == "registry_v1";
}

bool holds_context_pack_text(const AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [](const ContentBlock& block) {
    const auto* text = std::get_if<TextBlock>(&block);
    return text && is_context_pack_text(text->text);
  });
}

// Spared by the last-resort shrinking; long-term memory is not.
bool spared_by_ratio_rounds(const AnthropicMessage& message) {
  return message.role == "user" &&
         (holds_context_pack_text(message) || std::ranges::any_of(message.content, is_registry_payload));
}

bool holds_tool_blocks(const AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [](const ContentBlock& block) {
    return std::holds_alternative<ToolUseBlock>(block) || std::holds_alternative<ToolResultBlock>(block);
  });
}

bool holds_user_text(const AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [](const ContentBlock& block) {
    const auto* text = std::get_if<TextBlock>(&block);
    return text && !infra::trim_whitespace(text->text).empty();
  });
}

bool starts_as_runtime_recovery(const AnthropicMessage& message) {
  const auto first_text = std::ranges::find_if(
      message.content, [](const ContentBlock& block) { return std::holds_alternative<TextBlock>(block); });
  return first_text != message.content.end() &&
         infra::trim_whitespace_start(std::get<TextBlock>(*first_text).text).starts_with("Internal runtime recovery:");
}

bool holds_tool_result(const AnthropicMessage& message) {
  return std::ranges::any_of(
      message.content, [](const ContentBlock& block) { return std::holds_alternative<ToolResultBlock>(block); });
}

// Where the run of context payload messages that ends at `end` begins.
std::size_t context_run_start(MessageRefs messages, std::size_t end) {
  while (end > 0 && is_context_payload_message(messages[end - 1])) --end;
  return end;
}

// The least head an old message is cut to, in estimated tokens.
constexpr std::uint64_t kOldMessageHeadTokens = 128;
// The least a tool result is cut to, in characters: its head beside the handle that reads the rest.
constexpr std::size_t kResultHeadChars = 800;

// The originals kept for a refit: `origin` gives each message's place among
// those handed over (none for one made here), `moved_out` those moved aside.
constexpr std::size_t no_origin = static_cast<std::size_t>(-1);

void start_unfitted(PreparedBudgetMessages::Unfitted& unfitted, std::size_t count) {
  unfitted.changed = true;
  unfitted.moved_out.assign(count, std::nullopt);
  unfitted.origin.resize(count);
  for (std::size_t i = 0; i < count; ++i) unfitted.origin[i] = i;
}

// Moves `message` aside as the original at `origin` unless it is none or already kept; true when moved.
bool keep_unfitted_original(PreparedBudgetMessages::Unfitted& unfitted, AnthropicMessage& message,
                            std::size_t origin) {
  if (origin == no_origin || unfitted.moved_out[origin]) return false;
  unfitted.moved_out[origin] = std::move(message);
  return true;
}

// The messages being fitted with each one's measure beside it: a message is
// serialised and estimated again only when it was shrunk.
struct Fit {
  std::vector<AnthropicMessage>& messages;
  std::vector<MessageMeasure> measures;
  std::uint64_t system_tokens = 0;
  // One each of `messages` or none: a shrunk message keeps no kept form.
  std::vector<KeptMessageForm*>* forms = nullptr;
  // Where each message as handed over goes when the fit changes or drops it, when they are kept.
  PreparedBudgetMessages::Unfitted* unfitted = nullptr;
  // One each of `messages`, when kept: shrunk by the fit.
  std::vector<bool>* shortened = nullptr;

  // `known` is taken when it measures `messages` (one each), `kept` when it has one each.
  Fit(std::vector<AnthropicMessage>& fitted, std::string_view system_prompt, std::vector<MessageMeasure> known = {},
      std::vector<KeptMessageForm*>* kept = nullptr, PreparedBudgetMessages::Unfitted* keep = nullptr,
      std::vector<bool>* shrunk = nullptr)
      : messages(fitted),
        measures(known.size() == fitted.size() ? std::move(known) : measure_each_message(fitted)),
        system_tokens(estimate_text_tokens(system_prompt)),
        unfitted(keep && keep->kept ? keep : nullptr),
        shortened(shrunk) {
    if (kept && kept->size() == fitted.size()) forms = kept;
    else if (kept) kept->clear();
    if (shortened && shortened->size() != fitted.size()) shortened->assign(fitted.size(), false);
  }

  std::uint64_t estimate() const {
    std::uint64_t total = system_tokens;
    for (const MessageMeasure& measure : measures) total = infra::saturating_add(total, measure.tokens);
    return total;
  }
  void shrink(std::size_t i, double ratio);
  // Puts `changed` in place of messages[i]; `cut` marks it shortened where it differs.
  void replace(std::size_t i, AnthropicMessage changed, bool cut = true);
  void before_change() {
    if (unfitted && !unfitted->changed) start_unfitted(*unfitted, messages.size());
  }
  // Moves messages[i] out to the kept originals when it is one of them; true then.
  bool keep_original(std::size_t i) {
    return unfitted && keep_unfitted_original(*unfitted, messages[i], unfitted->origin[i]);
  }
};

Fit fit_of(PreparedBudgetMessages& prepared, std::string_view system_prompt, std::vector<MessageMeasure> known) {
  return Fit(prepared.messages, system_prompt, std::move(known), &prepared.kept_forms, &prepared.unfitted,
             &prepared.shortened);
}

std::size_t allowance(std::size_t chars, double ratio) {
  if (chars == 0) return 0;
  const double wanted = std::max(0.0, std::ceil(ratio * static_cast<double>(chars)));
  if (!(wanted < static_cast<double>(std::numeric_limits<std::size_t>::max()))) return chars;
  return std::min(chars, static_cast<std::size_t>(wanted));
}

double ratio_of(std::uint64_t part, std::uint64_t whole) {
  return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

// Where the tool pair the model reads last starts, when there is one.
std::optional<std::size_t> newest_tool_pair(const std::vector<AnthropicMessage>& messages) {
  for (std::size_t j = messages.size(); j-- > 1;)
    if (messages_form_tool_pair(messages[j - 1], messages[j])) return j - 1;
  return std::nullopt;
}

// Drops the oldest droppable messages (with a tool result when they open a
// pair) while the estimate is above the target; the user's newest message
// and the context messages are never among them. Past them, a turn's own
// older tool pairs give way too, oldest first, though they are in the
// protected tail: the newest pair stays, so the model reads the result it
// asked for last, and the growth of a long tool turn leaves out its older
// results instead of the answer's room. A call goes with its result, which
// keeps the request valid in every wire format. Everything before the oldest
// droppable message stays, and the protected tail and the newest message do
// not move when older messages go, so one forward pass finds every message
// to drop, and they are removed together at its end.
std::uint64_t drop_oldest_to_target(Fit& fit, std::uint64_t target, std::uint64_t& dropped,
                                    std::size_t protected_tail) {
  std::vector<AnthropicMessage>& messages = fit.messages;
  const std::size_t n = messages.size();
  const std::size_t droppable = n > protected_tail ? n - protected_tail : 0;
  const std::optional<std::size_t> newest = newest_user_message_index(messages);
  std::vector<bool> drop(n, false);
  std::uint64_t total = fit.estimate();
  auto take = [&](std::size_t j, std::size_t count) {
    for (std::size_t i = j; i < j + count; ++i) {
      drop[i] = true;
      total -= fit.measures[i].tokens;
    }
    dropped += count;
  };
  std::size_t j = 0;
  while (total > target && j < droppable) {
    if (j == newest || is_compaction_exempt_context_message(messages[j])) {
      ++j;
      continue;
    }
    std::size_t count = 1;
    if (j + 1 < n && messages_form_tool_pair(messages[j], messages[j + 1])) {
      if (j + 1 >= droppable) break;
      count = 2;
    }
    take(j, count);
    j += count;
  }
  const std::optional<std::size_t> last_pair = total > target ? newest_tool_pair(messages) : std::nullopt;
  while (last_pair && total > target && j < *last_pair) {
    // A result that carries a text of the user's stays with its call.
    if (messages_form_tool_pair(messages[j], messages[j + 1]) && !holds_user_text(messages[j + 1])) {
      take(j, 2);
      j += 2;
    } else {
      ++j;
    }
  }
  if (std::ranges::find(drop, true) == drop.end()) return total;
  fit.before_change();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (drop[i]) {
      // Kept for a refit, or, unchanged, back to its kept form for the turn's next request.
      if (!fit.keep_original(i) && fit.forms && (*fit.forms)[i])
        (*fit.forms)[i]->spare_copy = std::move(messages[i]);
      continue;
    }
    if (kept != i) {
      messages[kept] = std::move(messages[i]);
      fit.measures[kept] = fit.measures[i];
      if (fit.forms) (*fit.forms)[kept] = (*fit.forms)[i];
      if (fit.unfitted) fit.unfitted->origin[kept] = fit.unfitted->origin[i];
      if (fit.shortened) (*fit.shortened)[kept] = (*fit.shortened)[i];
    }
    ++kept;
  }
  messages.resize(kept);
  fit.measures.resize(kept);
  if (fit.forms) fit.forms->resize(kept);
  if (fit.unfitted) fit.unfitted->origin.resize(kept);
  if (fit.shortened) fit.shortened->resize(kept);
  return total;
}

// The budget of this prompt: in a model's window the budget, fitted to the
// window by the counted prompt's fixed part, is moved to this prompt's own
// (the first step's instructions are longer than a tool step's), which counts
// as the server's counts say that part does.
std::uint64_t budget_of_prompt(const PreparedBudgetMessages& prepared, const std::optional<ContextWindow>& window) {
  if (!window) return prepared.budget_tokens;
  return budget_with_fixed_part(*window, prepared.budget_tokens, prepared.fixed_estimated_tokens);
}

// The measure of message `index`, as the fitting keeps it beside the messages.
MessageMeasure measure_of(const PreparedBudgetMessages& prepared, std::size_t index) {
  return prepared.message_measures.size() == prepared.messages.size() ? prepared.message_measures[index]
                                                                       : measure_message(prepared.messages[index]);
}

// What the system prompt and the messages are fitted to beside the tool
// schemas: the budget less the schemas. Where a model's window leaves the
// budget no room beside the instructions, the tool definitions and the
// user's newest message (never cut), the largest prompt the window takes
// beside the least answer room instead: the answer's room is what such a
// window decides, and the other messages are not cut to nothing for it.
// `budget` is budget_of_prompt's.
std::uint64_t message_target(const PreparedBudgetMessages& prepared, std::uint64_t budget, std::uint64_t schemas,
                             const std::optional<ContextWindow>& window) {
  if (window) {
    const std::uint64_t fixed = prepared.fixed_estimated_tokens;
    std::uint64_t kept = fixed;
    if (const std::optional<std::size_t> newest = newest_user_message_index(prepared.messages))
      kept = infra::saturating_add(kept, measure_of(prepared, *newest).tokens);
    if (kept >= budget) {
      const std::uint64_t limit = input_limit_in_window(*window, fixed);
      return limit > schemas ? limit - schemas : 0;
    }
  }
  return budget > schemas ? budget - schemas : 0;
}

std::optional<std::uint64_t> count_member(const infra::OrderedJson& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0) return std::nullopt;
  return found->get<std::uint64_t>();
}

// The transcript note tells the model how many of the conversation's
// messages and tool pairs it is sent and how many pairs were left out:
// counted again after the fit (`dropped` messages left out), so that it says
// what this request carries.
void recount_transcript_note(Fit& fit, std::uint64_t dropped) {
  const std::vector<AnthropicMessage>& messages = fit.messages;
  const auto is_note = [](const AnthropicMessage& message) {
    if (message.role != "user" || message.content.size() != 1) return false;
    const auto* payload = std::get_if<ContextPayloadBlock>(&message.content.front());
    return payload && payload->kind == "transcript_v1" && payload->payload.is_object();
  };
  const auto note = std::ranges::find_if(messages, is_note);
  if (note == messages.end()) return;
  std::uint64_t pairs = 0;
  for (std::size_t j = 0; j + 1 < messages.size();) {
    if (messages_form_tool_pair(messages[j], messages[j + 1])) {
      ++pairs;
      j += 2;
    } else {
      ++j;
    }
  }
  const infra::OrderedJson& payload = std::get<ContextPayloadBlock>(note->content.front()).payload;
  const std::optional<std::uint64_t> retained = count_member(payload, "retained_tool_pair_count");
  const std::optional<std::uint64_t> lost = count_member(payload, "lost_tool_pair_count");
  const std::optional<std::uint64_t> kept_messages = count_member(payload, "retained_message_count");
  if (!retained || !lost) return;
  const std::uint64_t total = infra::saturating_add(*retained, *lost);
  const std::uint64_t sent = std::min(pairs, total);
  const std::uint64_t sent_messages = kept_messages ? (*kept_messages > dropped ? *kept_messages - dropped : 0) : 0;
  if (sent == *retained && (!kept_messages || sent_messages == *kept_messages)) return;
  const std::size_t at = static_cast<std::size_t>(note - messages.begin());
  AnthropicMessage recounted = *note;
  infra::OrderedJson& counts = std::get<ContextPayloadBlock>(recounted.content.front()).payload;
  if (kept_messages) counts["retained_message_count"] = sent_messages;
  counts["retained_tool_pair_count"] = sent;
  counts["lost_tool_pair_count"] = total - sent;
  fit.replace(at, std::move(recounted), false);
}

// The largest tool result of the messages, and the name of the call it answers.
struct LargestResult {
  std::uint64_t tokens = 0;
  std::string tool;
  std::size_t results = 0;
};

LargestResult largest_tool_result(const std::vector<AnthropicMessage>& messages) {
  LargestResult largest;
  for (std::size_t i = 0; i < messages.size(); ++i)
    for (const ContentBlock& block : messages[i].content) {
      const auto* result = std::get_if<ToolResultBlock>(&block);
      if (!result) continue;
      ++largest.results;
      const std::uint64_t tokens = estimate_block_tokens(block);
      if (tokens <= largest.tokens) continue;
      largest.tokens = tokens;
      largest.tool.clear();
      for (std::size_t j = i; j-- > 0 && largest.tool.empty();)
        for (const ContentBlock& use_block : messages[j].content)
          if (const auto* use = std::get_if<ToolUseBlock>(&use_block); use && use->id == result->tool_use_id)
            largest.tool = use->name;
    }
  return largest;
}

// What the words for a message of the user's that does not fit give: its
// size, its count, and the room the window leaves it beside the rest.
struct MessagePastWindow {
  std::uint64_t chars = 0;
  std::uint64_t tokens = 0;
  std::uint64_t left = 0;
  // The server's count of the fixed part, where it counted it: the room is
  // then what that count leaves of the window, as the server counts.
  std::optional<std::uint64_t> fixed;
  // `tokens` is the server's count of the message with the notes sent beside
  // it (the refused prompt's count less the fixed part's).
  bool counted = false;
};

constexpr std::string_view kMessageRemedy =
    "Shorten the message or send it in parts, or use a model with a longer context window, or start the model "
    "server with a larger context size if the model allows it.";
constexpr std::string_view kWindowRemedy =
    "Use a model with a longer context window, or start the model server with a larger context size if the model "
    "allows it.";

// Every figure the words give as the server's is its own count; the others are called estimates.
std::string message_past_window_text(const ContextWindow& window, std::uint64_t most, const MessagePastWindow& m) {
  if (m.fixed && m.counted)
    return fmt::format("{} Your message ({} characters) does not fit in the model's context window of {} tokens: at "
                       "most {} of them hold a prompt beside the answer, the agent's instructions and tool "
                       "definitions take {} of them as the server counts them, which leaves {} for the message, and "
                       "the server counts {} in the message with the notes the agent sends beside it. {}",
                       model_provider_error_marker, m.chars, window.tokens, most, *m.fixed, m.left, m.tokens,
                       kMessageRemedy);
  if (m.fixed)
    return fmt::format("{} Your message ({} characters, about {} tokens by the program's estimate) does not fit in "
                       "the model's context window of {} tokens: at most {} of them hold a prompt beside the answer, "
                       "and the agent's instructions and tool definitions take {} of them as the server counts "
                       "them, which leaves {} for the message and the notes the agent sends beside it. {}",
                       model_provider_error_marker, m.chars, m.tokens, window.tokens, most, *m.fixed, m.left,
                       kMessageRemedy);
  const std::string room = m.left > 0 ? fmt::format("leave about {} of them for it", m.left) : "leave it no room";
  return fmt::format("{} Your message ({} characters, about {} tokens by the program's estimate) does not fit in the "
                     "model's context window of {} tokens: at most {} of them hold a prompt beside the answer, and by "
                     "the program's estimate the agent's instructions, the tool definitions and the rest of the "
                     "request {}. {}",
                     model_provider_error_marker, m.chars, m.tokens, window.tokens, most, room, kMessageRemedy);
}

// The words for instructions and tool definitions that alone leave no room
// for a message beside the answer: by the server's count of them where it
// counted them, else by its count of this prompt where its refusal gave one,
// else by the program's estimate from its counts.
std::string fixed_part_past_window_text(const PreparedBudgetMessages& prepared, const ContextWindow& window,
                                        const PartCounts& parts, std::uint64_t most) {
  if (parts.counted_by_server)
    return fmt::format("{} The model's context window is {} tokens, and at most {} of them hold a prompt beside the "
                       "answer, but the agent's instructions and tool definitions alone take {} tokens as the server "
                       "counts them, so no message fits beside them. {}",
                       model_provider_error_marker, window.tokens, most, parts.fixed, kWindowRemedy);
  if (prepared.server_prompt_tokens)
    return fmt::format("{} The model's context window is {} tokens, but the server counted {} tokens in the prompt, "
                       "and even the agent's instructions and tool definitions alone leave no room for a message "
                       "beside the answer. {}",
                       model_provider_error_marker, window.tokens, *prepared.server_prompt_tokens, kWindowRemedy);
  return fmt::format("{} The model's context window is {} tokens, but the agent's instructions and tool definitions "
                     "alone need about {} tokens by the program's estimate, so no message fits beside them. {}",
                     model_provider_error_marker, window.tokens, parts.least_fixed, kWindowRemedy);
}

// The words for a prompt that, fitted as far as it goes, is still past what
// the window takes (`most`; `whole` by the count it was fitted to): they name
// what did not fit, the user's newest message where the refused prompt held
// nothing else beside the fixed part (which the fitting never shortens) but
// the notes sent with it, or where it is most of what the request carries
// beside that part, else the tool results where there are any, else the
// conversation. The fixed part, which alone fits, is taken at the server's
// count of it, else at its likely count, at most the window's room.
std::string prompt_past_window_text(const PreparedBudgetMessages& prepared, const ContextWindow& window,
                                    const PartCounts& parts, std::uint64_t whole, std::uint64_t most) {
  const std::uint64_t fixed = std::min(parts.fixed, most);
  const std::optional<std::uint64_t> counted_fixed =
      parts.counted_by_server ? std::optional<std::uint64_t>(fixed) : std::nullopt;
  const std::uint64_t conversation = whole > fixed ? whole - fixed : 0;
  const std::uint64_t conversation_estimate = prepared.estimated_total_tokens_after > prepared.fixed_estimated_tokens
                                                  ? prepared.estimated_total_tokens_after -
                                                        prepared.fixed_estimated_tokens
                                                  : 1;
  if (const std::optional<std::size_t> newest = newest_user_message_index(prepared.messages)) {
    const MessageMeasure measure = measure_of(prepared, *newest);
    if (counted_fixed && prepared.server_prompt_tokens && prepared.server_counted_newest_alone) {
      const std::uint64_t refused = *prepared.server_prompt_tokens;
      return message_past_window_text(window, most,
                                      {.chars = measure.text_chars,
                                       .tokens = refused > fixed ? refused - fixed : 0,
                                       .left = most - fixed,
                                       .fixed = counted_fixed,
                                       .counted = true});
    }
    const auto counted = static_cast<std::uint64_t>(static_cast<double>(conversation) *
                                                    ratio_of(measure.tokens, conversation_estimate));
    if (counted * 2 >= conversation) {
      const std::uint64_t others = counted_fixed ? fixed : fixed + (conversation - counted);
      return message_past_window_text(
          window, most,
          {.chars = measure.text_chars, .tokens = counted, .left = most > others ? most - others : 0,
           .fixed = counted_fixed});
    }
  }
  const LargestResult largest = largest_tool_result(prepared.messages);
  const auto result_counted =
      static_cast<std::uint64_t>(static_cast<double>(largest.tokens) * parts.conversation_rate);
  const std::string tool = largest.tool.empty() ? std::string("a tool") : fmt::format("`{}`", largest.tool);
  std::string what;
  if (largest.results == 1)
    what = fmt::format("the result of {} (about {} tokens even cut to its head) does not fit beside them. "
                       "Ask for a smaller part of it, or use",
                       largest.tool.empty() ? std::string("a tool call") : fmt::format("the {} call", tool),
                       result_counted);
  else if (largest.results > 1)
    what = fmt::format("the {} tool results the request carries (the largest, of {}, about {} tokens even cut to "
                       "its head) do not fit beside them. Ask for fewer or smaller parts at a time, or use",
                       largest.results, tool, result_counted);
  else
    what = fmt::format("the conversation (about {} tokens with them) does not fit beside them even with its older "
                       "messages left out. Start a new chat, or use",
                       whole);
  const std::string taken = counted_fixed ? fmt::format("take {} as the server counts them", fixed)
                                          : fmt::format("take about {} by the program's estimate", fixed);
  return fmt::format("{} The model's context window is {} tokens, and at most {} of them hold a prompt beside the "
                     "answer; the agent's instructions and tool definitions {}, and {} a model with a longer context "
                     "window, or start the model server with a larger context size if the model allows it.",
                     model_provider_error_marker, window.tokens, most, taken, what);
}

}  // namespace

// The user's newest message is sent whole or not at all: when it cannot fit
// beside what the fitting never shortens (the system prompt and the tool
// schemas), the step fails instead of sending a shortened question. It counts
// them as the fitting does, so a question that passes here leaves room that
// older messages and context packs give way to. A retry after a refusal sends
// what it has, unless the model's stated window cannot hold even the fixed part
// or what the retry's fit leaves.
// In a model's window the estimate alone refuses nothing: a prompt is refused
// here only by what the server's own count of an earlier prompt says of it
// (the question taken at its lowest, least_server_count_of, and the
// instructions at the server's count of them where it counted them, else at
// the least their part's count allows, part_counts_of), and never when the
// server accepted one as large. Nor does a window an earlier request's
// refusal stated: the server is asked again. A prompt fitted as far as it
// goes that is still past the window, by the count it was fitted to and by
// the least that count allows for what was left out, is not sent either: the
// words name what did not fit.
std::expected<void, std::string> prompt_fits_window(const PreparedBudgetMessages& prepared,
                                                    const std::optional<ContextWindow>& window) {
  const std::uint64_t fixed = prepared.fixed_estimated_tokens;
  const std::uint64_t schemas = prepared.tool_schema_estimated_tokens;
  const std::optional<std::size_t> newest = newest_user_message_index(prepared.messages);
  if (window && window->from_earlier_refusal) return {};
  if (window) {
    const std::optional<PartCounts> parts = part_counts_of(*window, fixed);
    if (!parts) return {};
    const std::uint64_t most = largest_prompt_sent(*window);
    if (parts->least_fixed > most) {
      infra::log_args("WARN",
                      "[llm] the fixed part does not fit the model's window: fixed_est_tokens={} "
                      "fixed_counted_tokens={} counted_by_server={} largest_prompt={} window={}",
                      fixed, parts->least_fixed, parts->counted_by_server, most, window->tokens);
      return std::unexpected(fixed_part_past_window_text(prepared, *window, *parts, most));
    }
    if (!prepared.retry_mode && newest) {
      const MessageMeasure measure = measure_of(prepared, *newest);
      const std::uint64_t with_message =
          least_server_count_of(*window, infra::saturating_add(fixed, measure.tokens), fixed).value_or(0);
      const std::uint64_t least_beside = least_server_count_of(*window, fixed, fixed).value_or(0);
      const std::uint64_t message = with_message > least_beside ? with_message - least_beside : with_message;
      // The message beside the fixed part at the server's count of it, where it counted it.
      const std::uint64_t beside = parts->counted_by_server ? parts->fixed : least_beside;
      const std::uint64_t needed = parts->counted_by_server ? infra::saturating_add(beside, message) : with_message;
      if (needed > most) {
        infra::log_args("WARN", "[llm] newest message does not fit the model's window: needed_counted_tokens={} "
                        "largest_prompt={} window={}", needed, most, window->tokens);
        return std::unexpected(message_past_window_text(
            *window, most,
            {.chars = measure.text_chars,
             .tokens = message,
             .left = most > beside ? most - beside : 0,
             .fixed = parts->counted_by_server ? std::optional<std::uint64_t>(beside) : std::nullopt}));
      }
    }
    // The whole prompt by the count it was fitted to, which errs high.
    const std::uint64_t whole =
        cautious_server_count_of(*window, prepared.estimated_total_tokens_after, fixed).value_or(0);
    if (whole <= most) return {};
    // What the fitting left out is the conversation's: a prompt the least
    // that count allows puts within the window is sent, for the server to judge.
    const std::uint64_t least =
        least_server_count_of_conversation_change(*window, prepared.estimated_total_tokens_after, schemas, fixed)
            .value_or(0);
    if (least <= most) {
      infra::log_args("INFO", "[llm] the fitted prompt is sent on the server's least count: counted_tokens={} "
                      "least_counted_tokens={} largest_prompt={} window={}", whole, least, most, window->tokens);
      return {};
    }
    infra::log_args("WARN", "[llm] the fitted prompt does not fit the model's window: counted_tokens={} "
                    "least_counted_tokens={} largest_prompt={} window={}", whole, least, most, window->tokens);
    return std::unexpected(prompt_past_window_text(prepared, *window, *parts, whole, most));
  }
  if (prepared.retry_mode || !newest) return {};
  const std::uint64_t needed = infra::saturating_add(fixed, measure_of(prepared, *newest).tokens);
  if (needed <= prepared.budget_tokens) return {};
  infra::log_args("WARN", "[llm] newest message does not fit: needed_est_tokens={} budget={} tool_schema={}", needed,
                  prepared.budget_tokens, schemas);
  return std::unexpected(fmt::format(
      "{} The message does not fit in the model's input budget: with the system prompt and the tool definitions it "
      "needs about {} estimated tokens, and LLM_INPUT_TOKEN_BUDGET is {}. Shorten the message or raise "
      "LLM_INPUT_TOKEN_BUDGET.",
      model_provider_error_marker, needed, prepared.budget_tokens));
}

bool messages_form_tool_pair(const AnthropicMessage& earlier, const AnthropicMessage& later) {
  if (earlier.role != "assistant" || later.role != "user") return false;
  for (const ContentBlock& result_block : later.content) {
    const auto* result = std::get_if<ToolResultBlock>(&result_block);
    if (!result) continue;
    for (const ContentBlock& use_block : earlier.content) {
      const auto* use = std::get_if<ToolUseBlock>(&use_block);
      if (use && use->id == result->tool_use_id) return true;
    }
  }
  return false;
}

bool is_context_payload_message(const AnthropicMessage& message) {
  return message.role == "user" && !message.content.empty() &&
         std::ranges::all_of(message.content, [](const ContentBlock& block) {
           return std::holds_alternative<ContextPayloadBlock>(block);
         });
}

std::size_t newest_exchange_start(MessageRefs messages) {
  std::size_t at = messages.size();
  while (at > 0 && messages[at - 1].role == "assistant") --at;
  if (at == 0 || messages[at - 1].role != "user" || is_context_payload_message(messages[at - 1]))
    return messages.size();
  --at;
  if (at > 0 && messages_form_tool_pair(messages[at - 1], messages[at])) --at;
  return at;
}

std::size_t dynamic_protected_tail_len(const std::vector<AnthropicMessage>& messages) {
  const std::size_t n = messages.size();
  if (n == 0) return 0;
  const std::size_t exchange = newest_exchange_start(messages);
  const std::size_t context = context_run_start(messages, exchange);
  if (context == exchange) {
    std::size_t pairs = 0;
    for (std::size_t end = n; end >= 2 && messages_form_tool_pair(messages[end - 2], messages[end - 1]); end -= 2) {
      ++pairs;
    }
    if (pairs > 0) return 2 * pairs;
  }

  // The context messages are passed over, and counted in the tail.
  const std::size_t layers = exchange - context;
  bool user_text_seen = false;
  bool assistant_seen = false;
  std::size_t count = layers;
  for (std::size_t i = n; i-- > 0;) {
    if (i >= context && i < exchange) continue;
    ++count;
    const AnthropicMessage& message = messages[i];
    if (message.role == "user" && holds_user_text(message)) {
      if (assistant_seen) return count;
      user_text_seen = true;
      assistant_seen = false;
    } else if (message.role == "assistant") {
      assistant_seen = true;
    }
    if (user_text_seen && assistant_seen) return count;
  }
  return n;
}

std::optional<std::size_t> newest_user_message_index(MessageRefs messages) {
  for (std::size_t i = messages.size(); i-- > 0;) {
    const AnthropicMessage& message = messages[i];
    if (message.role != "user" || !holds_user_text(message) || holds_tool_result(message)) continue;
    if (is_compaction_exempt_context_message(message) || starts_as_runtime_recovery(message)) continue;
    return i;
  }
  return std::nullopt;
}

bool holds_only_newest_message(MessageRefs messages) {
  const std::optional<std::size_t> newest = newest_user_message_index(messages);
  if (!newest) return false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const AnthropicMessage& message = messages[i];
    if (i == *newest) continue;
    if (message.role != "user" || holds_tool_blocks(message)) return false;
    if (holds_user_text(message) && !is_compaction_exempt_context_message(message) &&
        !starts_as_runtime_recovery(message))
      return false;
  }
  return true;
}

bool is_compaction_exempt_context_message(const AnthropicMessage& message) {
  if (message.role != "user") return false;
  return std::ranges::any_of(message.content, [](const ContentBlock& block) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      return is_context_pack_text(text->text) || text->text.find("<long_term_memory>") != std::string::npos;
    }
    return is_registry_payload(block);
  });
}

namespace {

// The message with its texts and tool results cut to `ratio` of their
// characters (counted in `measure`); none when nothing would change.
std::optional<AnthropicMessage> shrunk_with_ratio(const AnthropicMessage& message, const MessageMeasure& measure,
                                                  double ratio) {
  const std::size_t text_chars = static_cast<std::size_t>(measure.text_chars);
  const std::size_t tool_chars = static_cast<std::size_t>(measure.tool_chars);
  const std::size_t text_allowance = allowance(text_chars, ratio);
  const std::size_t tool_allowance = allowance(tool_chars, ratio);
  // Within its allowance a text or a tool result is kept as it is; a context
  // pack is always handed to its compactor.
  const bool texts_fit = text_allowance >= text_chars;
  const bool results_fit = tool_allowance >= tool_chars;
  if (texts_fit && results_fit && !holds_context_pack_text(message)) return std::nullopt;

  AnthropicMessage shrunk{message.role, {}};
  shrunk.content.reserve(message.content.size());
  for (const ContentBlock& block : message.content) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      if (is_context_pack_text(text->text))
        shrunk.content.emplace_back(TextBlock{runtime::compact_transcript_for_budget(text->text, text_allowance)});
      else
        shrunk.content.emplace_back(texts_fit ? *text : TextBlock{truncate_for_budget(text->text, text_allowance)});
    } else if (const auto* thinking = std::get_if<ThinkingBlock>(&block); thinking && !thinking->signature && !texts_fit) {
      // A signed block is sent as it came or not at all: a cut one would not verify.
      shrunk.content.emplace_back(ThinkingBlock{truncate_for_budget(thinking->thinking, text_allowance)});
    } else if (const auto* result = std::get_if<ToolResultBlock>(&block); result && !results_fit) {
      shrunk.content.emplace_back(ToolResultBlock{
          result->tool_use_id, truncate_tool_result_for_budget(result->content, tool_allowance), result->is_error});
    } else {
      shrunk.content.push_back(block);
    }
  }
  return shrunk;
}

void Fit::replace(std::size_t i, AnthropicMessage changed, bool cut) {
  before_change();
  measures[i] = measure_message(changed);
  // A copy may come back whole: a tool call's input is never cut.
  if (cut && shortened && !(changed == messages[i])) (*shortened)[i] = true;
  keep_original(i);
  messages[i] = std::move(changed);
  if (forms) (*forms)[i] = nullptr;
}

void Fit::shrink(std::size_t i, double ratio) {
  if (std::optional<AnthropicMessage> shrunk = shrunk_with_ratio(messages[i], measures[i], ratio))
    replace(i, std::move(*shrunk));
}

// The old messages that give way by being cut: those in front of the
// protected tail, other than the user's newest, that hold neither tool blocks
// nor a context, with a body (what shrinks: a message's 8 tokens of frame
// stay) longer than a head of kOldMessageHeadTokens.
std::vector<std::size_t> cuttable_old_messages(const Fit& fit, std::size_t protected_tail) {
  std::vector<std::size_t> cuttable;
  const std::vector<AnthropicMessage>& messages = fit.messages;
  if (messages.size() <= protected_tail) return cuttable;
  const std::optional<std::size_t> newest = newest_user_message_index(messages);
  for (std::size_t i = 0; i < messages.size() - protected_tail; ++i) {
    if (is_compaction_exempt_context_message(messages[i]) || holds_tool_blocks(messages[i]) || i == newest) continue;
    if (fit.measures[i].tokens > 8 + kOldMessageHeadTokens) cuttable.push_back(i);
  }
  return cuttable;
}

// What cutting every cuttable old message to its head would save.
std::uint64_t old_message_cut_tokens(const Fit& fit, std::size_t protected_tail) {
  std::uint64_t savable = 0;
  for (std::size_t i : cuttable_old_messages(fit, protected_tail))
    savable = infra::saturating_add(savable, fit.measures[i].tokens - 8 - kOldMessageHeadTokens);
  return savable;
}

// Old messages give way oldest first: while the estimate is above the
// target, each long message in front of the protected tail, from the oldest
// on, is cut to what the target still needs of it, never below its head. The
// newer turns reach the model whole, and a short message is never cut.
void compact_to_target(Fit& fit, std::uint64_t target, std::size_t protected_tail) {
  std::uint64_t current = fit.estimate();
  for (std::size_t i : cuttable_old_messages(fit, protected_tail)) {
    if (current <= target) return;
    // The cut's mark costs a token, which a little more is cut to cover.
    const std::uint64_t tokens = fit.measures[i].tokens;
    const std::uint64_t body = tokens - 8;
    const std::uint64_t cut = std::min(body - kOldMessageHeadTokens, current - target + 2);
    fit.shrink(i, ratio_of(body - cut, body));
    current = current - tokens + std::min(fit.measures[i].tokens, tokens);
  }
}

// One tool result block of the messages being fitted, with its characters.
struct ResultBlock {
  std::size_t message = 0;
  std::size_t block = 0;
  std::size_t chars = 0;
};

// The largest size that, given to every result larger than it, leaves
// `kept_chars` of them all (each smaller one whole).
std::size_t water_level(std::vector<std::size_t> sizes, std::size_t kept_chars) {
  std::ranges::sort(sizes);
  std::size_t below = 0;
  for (std::size_t j = 0; j < sizes.size(); ++j) {
    const std::size_t rest = sizes.size() - j;
    if (infra::saturating_add(below, infra::saturating_mul(sizes[j], rest)) >= kept_chars)
      return (kept_chars - below) / rest;
    below += sizes[j];
  }
  return sizes.empty() ? 0 : sizes.back();
}

// The tool results still sent (the newest step's, once older pairs gave
// way) are cut while the estimate is above the target: the largest first,
// each to no less than its head and the handle that reads the rest
// (cut_tool_result_to_head), so that the smaller ones stay whole. A few
// rounds, since a structured result keeps more than its allowance.
void cut_tool_results_to_target(Fit& fit, std::uint64_t target) {
  for (int round = 0; round < 4; ++round) {
    const std::uint64_t current = fit.estimate();
    if (current <= target) return;
    std::vector<ResultBlock> results;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (std::size_t i = 0; i < fit.messages.size(); ++i)
      for (std::size_t b = 0; b < fit.messages[i].content.size(); ++b)
        if (const auto* result = std::get_if<ToolResultBlock>(&fit.messages[i].content[b])) {
          const std::size_t chars = infra::utf8_char_count(serialize_tool_result_content(result->content));
          results.push_back({i, b, chars});
          sizes.push_back(chars);
          total += chars;
        }
    if (results.empty()) return;
    // Four characters a token: what is cut is mostly the ASCII of structured results.
    const std::size_t need = static_cast<std::size_t>(std::min<std::uint64_t>(
        infra::saturating_mul(current - target, std::uint64_t{4}), std::numeric_limits<std::size_t>::max()));
    const std::size_t level =
        std::max(water_level(std::move(sizes), total > need ? total - need : 0), kResultHeadChars);
    bool changed = false;
    for (std::size_t r = 0; r < results.size();) {
      const std::size_t i = results[r].message;
      std::optional<AnthropicMessage> cut;
      for (; r < results.size() && results[r].message == i; ++r) {
        if (results[r].chars <= level) continue;
        if (!cut) cut = fit.messages[i];
        auto& block = std::get<ToolResultBlock>(cut->content[results[r].block]);
        block.content = cut_tool_result_to_head(block.content, level);
      }
      if (cut && !(*cut == fit.messages[i])) {
        fit.replace(i, std::move(*cut));
        changed = true;
      }
    }
    if (!changed) return;
  }
}

bool compact_with_ratio_to_target(Fit& fit, std::uint64_t target) {
  const std::vector<AnthropicMessage>& messages = fit.messages;
  if (messages.empty()) return false;
  std::uint64_t current = fit.estimate();
  std::uint64_t goal = target;
  bool changed = false;
  const std::optional<std::size_t> newest = newest_user_message_index(messages);
  // Shrinking never makes a message spared or not: those spared are never shrunk here.
  std::vector<bool> shrinkable;
  for (int round = 0; round < 8 && current > target; ++round) {
    if (goal >= current) goal = current - 1;
    const double ratio = ratio_of(goal, current);
    if (ratio >= 1.0) break;
    if (shrinkable.empty()) {
      shrinkable.reserve(messages.size());
      for (std::size_t i = 0; i < messages.size(); ++i)
        shrinkable.push_back(i != newest && !spared_by_ratio_rounds(messages[i]));
    }
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (shrinkable[i]) fit.shrink(i, ratio);
    const std::uint64_t shrunk = fit.estimate();
    if (shrunk < current) {
      changed = true;
      current = shrunk;
      goal = target;
    } else if (goal == 0) {
      break;
    } else {
      --goal;
    }
  }
  return changed;
}

// The fitting in the order its parts give way, while the estimate is above
// the target: old messages cut to their heads, the oldest left out (and a
// turn's older tool pairs), the exchange before the newest message, the
// results still sent cut to their heads, and as the last resort every
// message shrunk in proportion. Returns the estimate after.
std::uint64_t fit_to_target(Fit& fit, PreparedBudgetMessages& prepared, std::uint64_t target) {
  // Where cutting every old message to its head would not be enough, the
  // oldest are left out first: what is cut then is what the target needs,
  // and the newer turns stay whole.
  std::uint64_t current = fit.estimate();
  for (int round = 0; round < 16 && current > target; ++round) {
    const std::size_t protected_tail = dynamic_protected_tail_len(fit.messages);
    const std::uint64_t savable = old_message_cut_tokens(fit, protected_tail);
    if (savable == 0 || current <= infra::saturating_add(target, savable)) break;
    const std::uint64_t before = current;
    current = drop_oldest_to_target(fit, infra::saturating_add(target, savable), prepared.dropped_oldest,
                                    protected_tail);
    if (current == before) break;
  }
  compact_to_target(fit, target, dynamic_protected_tail_len(fit.messages));
  current = fit.estimate();
  if (current > target && !fit.messages.empty()) {
    // A context pack gives way before any message is left out.
    const double ratio = ratio_of(target, current);
    for (std::size_t i = 0; i < fit.messages.size(); ++i)
      if (fit.messages[i].role == "user" && holds_context_pack_text(fit.messages[i])) fit.shrink(i, ratio);
    current = fit.estimate();
  }
  if (current > target)
    current = drop_oldest_to_target(fit, target, prepared.dropped_oldest, dynamic_protected_tail_len(fit.messages));
  if (current > target) {
    if (const std::optional<std::size_t> newest = newest_user_message_index(fit.messages)) {
      // The exchange before the user's newest message, which the protected
      // tail keeps, gives way next: cut to its head, then left out. A window
      // that holds little more than the instructions and the newest message
      // is sent those, not refused for an earlier answer. The step's context
      // layers right before the newest message stay with it.
      const std::size_t from_newest = fit.messages.size() - context_run_start(fit.messages, *newest);
      compact_to_target(fit, target, from_newest);
      current = fit.estimate();
      if (current > target) current = drop_oldest_to_target(fit, target, prepared.dropped_oldest, from_newest);
    }
  }
  if (current > target) {
    cut_tool_results_to_target(fit, target);
    current = fit.estimate();
  }
  if (current > target) {
    prepared.ratio_fallback_used = compact_with_ratio_to_target(fit, target) || prepared.ratio_fallback_used;
    current = fit.estimate();
  }
  return current;
}

}  // namespace

AnthropicMessage truncate_message_blocks_with_ratio(const AnthropicMessage& message, double ratio) {
  return shrunk_with_ratio(message, measure_message(message), ratio).value_or(message);
}

void compact_messages_to_target(std::vector<AnthropicMessage>& messages, std::string_view system_prompt,
                                std::uint64_t target, std::size_t protected_tail) {
  Fit fit(messages, system_prompt);
  compact_to_target(fit, target, protected_tail);
}

bool compact_messages_with_ratio_to_target(std::vector<AnthropicMessage>& messages, std::string_view system_prompt,
                                           std::uint64_t target) {
  Fit fit(messages, system_prompt);
  return compact_with_ratio_to_target(fit, target);
}

PreparedBudgetMessages prepare_messages_for_budget(std::string_view system_prompt,
                                                   std::vector<AnthropicMessage> messages,
                                                   std::uint32_t budget_tokens, bool retry_mode,
                                                   std::uint32_t autocompact_pct,
                                                   std::span<const MessageMeasure> measures,
                                                   std::span<KeptMessageForm* const> kept_forms, bool keep_unfitted) {
  PreparedBudgetMessages prepared;
  prepared.messages = std::move(messages);
  const std::size_t count = prepared.messages.size();
  if (kept_forms.size() == count) prepared.kept_forms.assign(kept_forms.begin(), kept_forms.end());
  prepared.unfitted.kept = keep_unfitted;
  if (keep_unfitted) prepared.unfitted.forms = prepared.kept_forms;
  prepared.retry_mode = retry_mode;
  prepared.budget_tokens = budget_tokens;
  const std::uint64_t pct = std::clamp<std::uint32_t>(autocompact_pct, 75, 100);
  prepared.trigger_tokens = std::uint64_t{budget_tokens} * pct / 100;
  Fit fit = fit_of(prepared, system_prompt,
                   measures.size() == count ? std::vector<MessageMeasure>(measures.begin(), measures.end())
                                            : std::vector<MessageMeasure>{});
  const std::uint64_t before = fit.estimate();
  prepared.estimated_tokens_before = prepared.estimated_total_tokens_before = before;
  prepared.estimated_tokens_after = prepared.estimated_total_tokens_after = before;
  if (before < prepared.trigger_tokens) {
    prepared.message_measures = std::move(fit.measures);
    return prepared;
  }

  prepared.autocompact_triggered = true;
  const std::uint64_t trigger = prepared.trigger_tokens;
  // Past the trigger the messages are fitted to the budget: each request is
  // fitted afresh, so nothing is left out that the budget has room for.
  const std::uint64_t after = fit_to_target(fit, prepared, budget_tokens);
  prepared.message_measures = std::move(fit.measures);
  infra::log_args("INFO",
                  "[llm] context_compaction retry_mode={} trigger={} budget={} before_est_tokens={} "
                  "after_est_tokens={} dropped_oldest={} kept_messages={}",
                  retry_mode, trigger, budget_tokens, before, after, prepared.dropped_oldest,
                  prepared.messages.size());
  prepared.estimated_tokens_after = prepared.estimated_total_tokens_after = after;
  return prepared;
}

void replace_fitted_messages(PreparedBudgetMessages& prepared, std::vector<AnthropicMessage> messages) {
  PreparedBudgetMessages::Unfitted& unfitted = prepared.unfitted;
  if (unfitted.kept) {
    if (!unfitted.changed) start_unfitted(unfitted, prepared.messages.size());
    for (std::size_t i = 0; i < prepared.messages.size(); ++i)
      keep_unfitted_original(unfitted, prepared.messages[i], unfitted.origin[i]);
    unfitted.origin.assign(messages.size(), no_origin);
  }
  prepared.messages = std::move(messages);
}

std::vector<AnthropicMessage> take_unfitted_messages(PreparedBudgetMessages& prepared) {
  PreparedBudgetMessages::Unfitted& unfitted = prepared.unfitted;
  if (!unfitted.changed) return std::move(prepared.messages);
  // Each one handed over is either moved out or still among the fitted messages, at its place.
  std::vector<AnthropicMessage> messages(unfitted.moved_out.size());
  for (std::size_t i = 0; i < prepared.messages.size(); ++i)
    if (unfitted.origin[i] != no_origin) messages[unfitted.origin[i]] = std::move(prepared.messages[i]);
  for (std::size_t j = 0; j < messages.size(); ++j)
    if (unfitted.moved_out[j]) messages[j] = std::move(*unfitted.moved_out[j]);
  unfitted = {};
  prepared.messages.clear();
  prepared.kept_forms.clear();
  prepared.shortened.clear();
  return messages;
}

void hand_back_unchanged_messages(PreparedBudgetMessages& prepared) {
  hand_back_unchanged_messages(prepared.messages, prepared.kept_forms);
  PreparedBudgetMessages::Unfitted& unfitted = prepared.unfitted;
  if (!unfitted.changed || unfitted.forms.size() != unfitted.moved_out.size()) return;
  for (std::size_t j = 0; j < unfitted.moved_out.size(); ++j)
    if (unfitted.moved_out[j] && unfitted.forms[j]) {
      unfitted.forms[j]->spare_copy = std::move(*unfitted.moved_out[j]);
      unfitted.moved_out[j].reset();
    }
}

std::expected<void, std::string> populate_total_prompt_metrics(PreparedBudgetMessages& prepared,
                                                              const infra::Json& tool_definitions,
                                                              std::string_view system_prompt,
                                                              const std::optional<ContextWindow>& context_window) {
  const std::uint64_t schemas = estimate_json_tokens(tool_definitions);
  const std::uint64_t trigger = prepared.trigger_tokens;
  prepared.tool_schema_estimated_tokens = schemas;
  prepared.fixed_estimated_tokens = infra::saturating_add(estimate_text_tokens(system_prompt), schemas);
  prepared.estimated_total_tokens_before = infra::saturating_add(prepared.estimated_tokens_before, schemas);
  if (prepared.estimated_total_tokens_before >= trigger && trigger > schemas) prepared.autocompact_triggered = true;

  const std::uint64_t budget = budget_of_prompt(prepared, context_window);
  const std::uint64_t target = message_target(prepared, budget, schemas, context_window);
  Fit fit = fit_of(prepared, system_prompt, std::move(prepared.message_measures));
  if (target > 0 && prepared.estimated_tokens_after > target) fit_to_target(fit, prepared, target);
  recount_transcript_note(fit, prepared.dropped_oldest);
  prepared.estimated_tokens_after = fit.estimate();
  prepared.message_measures = std::move(fit.measures);
  prepared.estimated_total_tokens_after = infra::saturating_add(prepared.estimated_tokens_after, schemas);
  prepared.total_prompt_over_budget = prepared.estimated_total_tokens_after > budget;

  const std::uint64_t after = prepared.estimated_tokens_after;
  if (!prepared.autocompact_triggered) {
    prepared.autocompact_status = "none";
  } else if (after != 0 && after <= target && after < prepared.estimated_tokens_before) {
    prepared.autocompact_status = prepared.ratio_fallback_used ? "fallback" : "success";
  } else {
    prepared.autocompact_status = "failed";
  }
  return prompt_fits_window(prepared, context_window);
}

}  // namespace ostrel::llm
