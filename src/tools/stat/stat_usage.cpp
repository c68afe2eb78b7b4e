/*
 * Answers a usage query by choosing a scope, finding the session folders it covers, summing their
 * token counts into a UsageTotals and rendering that as JSON. The current-session path reads one
 * stored summary; the range path walks the sessions index and adds up the events whose timestamps
 * fall in the range. Both paths pass each folder through the same containment check against the
 * resolved sessions folder, and both end in the same renderer, so their answers have one shape.
 * Sums saturate instead of wrapping.
 */
#include "tools/stat/stat_usage.hpp"

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_index.hpp"
#include "tools/stat/usage_time_range.hpp"
#include "infra/saturating.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// A string member as given; none for another type or a missing key.
std::optional<std::string_view> usage_text_member(const Json& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// The folder and its events file, links resolved, stay inside the sessions folder.
bool inside_sessions_folder(const fs::path& folder, const fs::path& sessions_root) {
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // tail, so a folder without an events file yet still passes. Both paths are checked because the
  // events file may itself be a link. The sessions folder itself is not accepted as a session's
  // folder.
  std::error_code ec;
  const fs::path events = fs::weakly_canonical(folder / llm::session_usage_events_file, ec);
  if (ec) return false;
  const fs::path resolved_folder = fs::weakly_canonical(folder, ec);
  return !ec && infra::path_starts_with(resolved_folder, sessions_root) && infra::path_starts_with(events, sessions_root) &&
         resolved_folder != sessions_root;
}

// The session's folder; none when it has none, or when it lies outside the sessions folder.
std::expected<std::optional<fs::path>, std::string> usage_folder(std::string_view session_id,
                                                                const fs::path& sessions_root) {
  auto folder = runtime::select_canonical_session_folder(session_id);
  // A lookup error and a missing folder are both passed on as they are. Only a folder found
  // outside the sessions folder is turned into "none", which callers treat as a session without
  // usage.
  if (!folder || !*folder) return folder;
  if (inside_sessions_folder(**folder, sessions_root)) return folder;
  infra::log_args("INFO", "[session_usage] Skipping the usage of session {}: its folder leads outside the sessions folder",
                  session_id);
  return std::optional<fs::path>{};
}

// Resolved once per query and handed to the containment checks, which compare it with resolved
// paths; an unresolved root that contains a link would not match its own sessions.
std::expected<fs::path, std::string> sessions_root() {
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(*dir, ec);
  if (ec) return std::unexpected(ec.message());
  return resolved;
}

std::expected<Json, std::string> current_session_usage(std::string_view current_session_id, const Json& input) {
  std::string_view session_id = current_session_id;
  if (auto given = usage_text_member(input, "session_id")) {
    const std::string_view trimmed = infra::trim_whitespace(*given);
    // A blank session_id counts as not given: "  " trims to nothing and the current session is
    // kept.
    if (!trimmed.empty()) session_id = trimmed;
  }
  auto root = sessions_root();
  if (!root) return std::unexpected(root.error());
  auto folder = usage_folder(session_id, *root);
  if (!folder) return std::unexpected(folder.error());
  UsageTotals totals;
  if (!*folder) return usage_response_json(totals);
  auto summary = llm::load_usage_summary(**folder);
  if (!summary) return std::unexpected(summary.error());
  // A summary with an update time of 0 is answered like a session with no folder: all totals zero,
  // with sessions at 0 rather than 1.
  if (summary->updated_at_ms == 0) return usage_response_json(totals);
  const auto& tokens = summary->provider_tokens;
  totals = UsageTotals{.sessions = 1,
                       .provider_observed_sessions = tokens.input != 0 || tokens.output != 0 ? 1u : 0u,
                       .input = tokens.input,
                       .output = tokens.output,
                       .cache_read_input = tokens.cache_read_input,
                       .cache_creation_input = tokens.cache_creation_input,
                       .observed = tokens.observed};
  return usage_response_json(totals);
}

std::expected<Json, std::string> range_usage(const Json& input) {
  auto index = runtime::load_sessions_index_or_rebuild();
  if (!index) return std::unexpected(index.error());
  auto root = sessions_root();
  if (!root) return std::unexpected(root.error());
  std::vector<SessionFolder> folders;
  for (const auto& entry : *index) {
    // A lookup error for one session ends the whole query, while a session without a usable folder
    // is just left out of the sum.
    auto folder = usage_folder(entry.id, *root);
    if (!folder) return std::unexpected(folder.error());
    if (*folder) folders.emplace_back(entry.id, std::move(**folder));
  }
  // The range in the input is read only here, so an index or folder error is reported before a bad
  // preset.
  return stat_usage_for_range_session_dirs(input, folders);
}

}  // namespace

Json usage_response_json(const UsageTotals& totals) {
  // Availability depends on input and output alone. With both at 0, "tokens" stays null even if
  // cache counts are present, and those still appear under "provider_tokens".
  const bool available = totals.input != 0 || totals.output != 0;
  Json tokens = nullptr;
  if (available) {
    // The total includes the cache counts: input 100, output 20, cache read 50 and cache creation
    // 5 give 175.
    const std::uint64_t total = infra::saturating_add(infra::saturating_add(totals.input, totals.output),
                                               infra::saturating_add(totals.cache_read_input, totals.cache_creation_input));
    tokens = Json{{"input", totals.input}, {"output", totals.output}, {"total", total}};
  }
  // The inner brace list of key and value pairs becomes a JSON object. The comparison before the
  // subtraction below keeps the unsigned difference from wrapping when more sessions are observed
  // than counted.
  return Json{
      {"provider_observed_sessions", totals.provider_observed_sessions},
      {"provider_tokens",
       {{"cache_creation_input", totals.cache_creation_input},
        {"cache_read_input", totals.cache_read_input},
        {"input", totals.input},
        {"observed", totals.observed},
        {"output", totals.output}}},
      {"sessions", totals.sessions},
      {"token_estimate", false},
      {"token_source", available ? "provider_observed" : "provider_unavailable"},
      {"tokens", tokens},
      {"unobserved_sessions",
       totals.sessions > totals.provider_observed_sessions ? totals.sessions - totals.provider_observed_sessions : 0},
      {"usage_available", available},
      {"usage_note", available ? "Primary token counts use provider-observed usage."
                               : "Provider token usage was not observed for this scope."},
  };
}

std::expected<Json, std::string> stat_usage_for_range_session_dirs(const Json& input,
                                                                   const std::vector<SessionFolder>& folders) {
  auto range = usage_time_range_from_input(input);
  if (!range) return std::unexpected(range.error());
  UsageTotals totals;
  for (const auto& [id, folder] : folders) {
    auto events = llm::load_usage_events(folder);
    if (!events) return std::unexpected(events.error());
    bool counted = false;
    // Tokens are first summed per session, so that provider_observed_sessions counts sessions and
    // not events.
    runtime::ProviderTokenUsageSummary session;
    for (const auto& event : *events) {
      if (!range->contains(llm::usage_event_timestamp_ms(event))) continue;
      // An event of any type inside the range makes the session count, but only completed
      // responses add tokens. With one session at 100 input tokens and another holding just other
      // events, sessions is 2, observed sessions 1 and unobserved sessions 1.
      counted = true;
      if (const auto* response = std::get_if<llm::ResponseCompletedEvent>(&event))
        llm::add_response_tokens(session, *response);
    }
    if (!counted) continue;
    totals.sessions = infra::saturating_add(totals.sessions, 1);
    if (session.input != 0 || session.output != 0)
      totals.provider_observed_sessions = infra::saturating_add(totals.provider_observed_sessions, 1);
    totals.input = infra::saturating_add(totals.input, session.input);
    totals.output = infra::saturating_add(totals.output, session.output);
    totals.cache_read_input = infra::saturating_add(totals.cache_read_input, session.cache_read_input);
    totals.cache_creation_input = infra::saturating_add(totals.cache_creation_input, session.cache_creation_input);
    totals.observed = totals.observed || session.observed;
  }
  return usage_response_json(totals);
}

std::expected<Json, std::string> stat_usage_for_input(std::string_view current_session_id, const Json& input) {
  // A member that is not a string reads as missing, so a numeric action is let through and a
  // numeric scope falls back to the current session. Text must match exactly; nothing is trimmed
  // here.
  if (auto action = usage_text_member(input, "action"); action && *action != "usage")
    return std::unexpected(std::string("stat action must be 'usage'"));
  const std::string_view scope = usage_text_member(input, "scope").value_or("current_session");
  if (scope == "range") return range_usage(input);
  if (scope == "current_session") return current_session_usage(current_session_id, input);
  return std::unexpected(fmt::format("stat scope must be 'current_session' or 'range', got '{}'", scope));
}

}  // namespace ostrel::tools
