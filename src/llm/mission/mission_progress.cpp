/*
 * Asks the model to sum up a mission's progress, reads the reply into a plain struct, and converts
 * that struct into the JSON form that the session state keeps. The revision ties these steps
 * together: it goes out in both the mission and the schema, comes back in the reply, and is
 * carried into the stored record so that a stale update can be told from a current one. Reading is
 * lenient field by field, and an error comes back only when the reply yields no JSON.
 */
#include "llm/mission/mission_progress.hpp"

#include <charconv>
#include <limits>

#include "infra/text/robust_json.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/mission/mission_prompt_input.hpp"
#include "llm/mission/mission_text.hpp"
#include "llm/oneshot/answer_fields.hpp"

namespace ostrel::llm {

namespace {

// Bounds the assistant text in the prompt; the user's message has no such cut.
constexpr std::size_t kAssistantResponseChars = 12000;

constexpr std::string_view kCuratorSystemText =
    "You are mission_progress_curator for a coding agent session.\n"
    "Summarize durable progress for the active mission after the latest assistant turn.\n"
    "Return JSON only with: status, completed_items, current_focus, pending_items, blockers, next_action, "
    "evidence_refs, based_on_turn_id, mission_revision.\n"
    "mission_revision must exactly equal the supplied current mission revision. Do not update progress for any older "
    "or different mission.\n"
    "Keep items short, factual, and grounded in the latest user and assistant messages.";

// Folds synonyms onto the four stored words, so "done" gives "complete" and "stuck" gives
// "blocked". A missing or unknown status gives "in_progress", which differs from the struct's
// initial "not_started": a parsed reply without a status reports work under way.
std::string status_of(const infra::Json& object) {
  auto text = answer_token(object, "status");
  if (!text) return "in_progress";
  if (*text == "not_started" || *text == "new" || *text == "pending") return "not_started";
  if (*text == "complete" || *text == "completed" || *text == "done") return "complete";
  if (*text == "blocked" || *text == "stuck") return "blocked";
  return "in_progress";
}

// A non-negative JSON integer up to `max`, or a string of one (trimmed, an
// optional leading "+"); 0 for anything else.
std::uint64_t unsigned_of(const infra::Json& object, std::string_view key, std::uint64_t max) {
  auto value = answer_member(object, key);
  if (!value) return 0;
  // Parsed JSON holds non-negative integers as unsigned, so this test turns away negative numbers
  // and floating-point ones such as 3.0. They aren't strings either, so they end as 0 below.
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    return number <= max ? number : 0;
  }
  if (!value->is_string()) return 0;
  std::string_view text = infra::trim_whitespace(value->get_ref<const std::string&>());
  // std::from_chars accepts no plus sign, so one is removed first: "+7" reads 7, while "++7" still
  // has a sign and reads 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text has to be consumed: "12 items" stops at the space, `end` falls short, and the
  // result is 0 instead of 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > max) return 0;
  return number;
}

}  // namespace

// The revision is kept twice, beside the JSON and inside it, both times from the same field so
// that the two agree.
runtime::MissionProgress to_session_progress(const MissionProgress& progress) {
  // OrderedJson keeps insertion order, so the order of these entries is the stored order. Wrapping
  // the turn id explicitly gives both branches of the conditional one type, which lets nullptr
  // become a JSON null.
  infra::OrderedJson fields = {
      {"status", progress.status},
      {"completed_items", progress.completed_items},
      {"current_focus", progress.current_focus},
      {"pending_items", progress.pending_items},
      {"blockers", progress.blockers},
      {"next_action", progress.next_action},
      {"evidence_refs", progress.evidence_refs},
      {"based_on_turn_id", progress.based_on_turn_id ? infra::OrderedJson(*progress.based_on_turn_id) : nullptr},
      {"mission_revision", progress.mission_revision},
      {"updated_at_ms", progress.updated_at_ms},
  };
  return runtime::MissionProgress{progress.mission_revision, std::move(fields)};
}

PromptTexts build_mission_progress_prompt(const runtime::SessionMission& mission,
                                          std::string_view latest_user_message,
                                          std::string_view latest_assistant_response) {
  // mission_revision holds the actual number where the other entries describe a type, so the model
  // sees the very value it has to echo.
  const infra::Json schema = {
      {"based_on_turn_id", "string or null"},
      {"blockers", "array"},
      {"completed_items", "array"},
      {"current_focus", "short string"},
      {"evidence_refs", "array"},
      {"mission_revision", mission.revision},
      {"next_action", "short string"},
      {"pending_items", "array"},
      {"status", "not_started|in_progress|blocked|complete"},
  };
  // Passing true adds the completed, pending and blocker lists, so the model can build on the
  // progress recorded so far.
  const infra::Json user = {
      {"current_mission", mission_prompt_json(mission, true)},
      {"latest_assistant_response",
       infra::truncate_chars(infra::trim_whitespace(latest_assistant_response), kAssistantResponseChars)},
      {"latest_user_message", latest_user_message},
      {"output_schema", schema},
  };
  return {std::string(kCuratorSystemText), infra::json_dump(user)};
}

std::expected<MissionProgress, std::string> parse_mission_progress_response(std::string_view answer) {
  auto parsed = infra::parse_llm_json(answer);
  if (!parsed) return std::unexpected("Mission progress " + parsed.error().message());
  const infra::Json& object = *parsed;  // anything but an object reads as all defaults
  MissionProgress progress;
  progress.status = status_of(object);
  progress.completed_items = parse_mission_list(answer_member(object, "completed_items"));
  progress.pending_items = parse_mission_list(answer_member(object, "pending_items"));
  progress.blockers = parse_mission_list(answer_member(object, "blockers"));
  progress.evidence_refs = parse_mission_list(answer_member(object, "evidence_refs"));
  progress.current_focus = parse_optional_string(answer_member(object, "current_focus")).value_or("");
  progress.next_action = parse_optional_string(answer_member(object, "next_action")).value_or("");
  progress.based_on_turn_id = parse_optional_string(answer_member(object, "based_on_turn_id"));
  // The 32-bit limit is applied before the cast, so 4294967297 reads 0 instead of wrapping to 1,
  // which could match a real revision.
  progress.mission_revision = static_cast<std::uint32_t>(
      unsigned_of(object, "mission_revision", std::numeric_limits<std::uint32_t>::max()));
  // The prompt does not ask for this field, so it stays 0 unless the reply adds it.
  progress.updated_at_ms = unsigned_of(object, "updated_at_ms", std::numeric_limits<std::uint64_t>::max());
  return progress;
}

}  // namespace ostrel::llm
