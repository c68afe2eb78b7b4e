/*
 * Counts how a turn browses MCP broker servers and refuses further discovery or inspect calls once
 * the browsing stops paying off. The block function only reads the state and the record function
 * updates it from a result, so a refusal rests on the calls recorded before it. An execute call
 * clears the counters, streaks and signatures, while the names already seen stay and feed the
 * hints. Whether a call brought anything new is judged against those names and against the
 * signatures of the browsing call recorded last.
 */
#include "mcp/mcp_planning/mcp_discovery_guard.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "mcp/mcp_planning/mcp_broker_contracts.hpp"
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

// This limit and the next two are compared with "greater than": a low-yield streak of 3 still lets
// the next call through, and one of 4 blocks it.
constexpr std::uint64_t low_yield_limit = 3;
constexpr std::uint64_t browsing_call_limit = 9;
constexpr std::uint64_t broad_streak_limit = 2;
// Compared with "at least", so a "limit" of 51 is a large listing and 50 is not.
constexpr std::uint64_t broad_listing_limit = 51;
constexpr std::size_t refusal_candidate_limit = 8;
constexpr std::size_t hint_candidate_limit = 6;
constexpr std::size_t hint_shortlist_minimum = 3;

// Listing modes that return the whole catalogue rather than a narrowed part.
constexpr std::array<std::string_view, 6> broad_modes{"basic", "names", "custom", "summary", "categories", "by_category"};

bool is_browsing_role(std::string_view role) { return role == "discovery" || role == "inspect"; }

// Follows the set's sorted order, not the order in which the names were met: after "zip" and then
// "add", a limit of 1 gives "add".
std::vector<std::string> first_seen_candidates(const McpDiscoveryState& state, std::size_t limit) {
  std::vector<std::string> names;
  for (const auto& name : state.seen_candidate_tools) {
    if (names.size() == limit) break;
    names.push_back(name);
  }
  return names;
}

// A "pattern" that is a string decides even when blank; "query" is then not consulted.
std::string discovery_query(const infra::Json& input) {
  auto pattern = input.is_object() ? input.find("pattern") : input.end();
  if (pattern != input.end() && pattern->is_string()) return infra::trimmed_text_member(input, "pattern");
  return infra::trimmed_text_member(input, "query");
}

// The first key present decides: an empty "tool_name" beside a filled "tool_names" names nothing.
bool names_tools(const infra::Json& input) {
  if (!input.is_object()) return false;
  auto found = input.find("tool_name");
  if (found == input.end()) found = input.find("tool_names");
  if (found == input.end()) return false;
  if (found->is_array()) return !found->empty();
  return found->is_string() && !infra::trim_whitespace(found->get_ref<const std::string&>()).empty();
}

bool names_categories(const infra::Json& input) {
  if (!input.is_object()) return false;
  auto found = input.find("categories");
  return found != input.end() && found->is_array() && !found->empty();
}

// A negative, fractional or textual "limit" does not count as large.
bool asks_for_large_listing(const infra::Json& input) {
  if (!input.is_object()) return false;
  auto found = input.find("limit");
  return found != input.end() && found->is_number_unsigned() && found->get<std::uint64_t>() >= broad_listing_limit;
}

// A query of one character is broad whatever else the input holds. Otherwise a query, a category
// or a tool name narrows the call, and only without them does the mode matter: an empty input is
// broad, {"mode":"search","limit":20} is not, and the same mode with a limit of 60 is.
bool is_broad_discovery(const infra::Json& input) {
  auto query = discovery_query(input);
  if (infra::utf8_char_count(query) == 1) return true;
  if (!query.empty() || names_categories(input) || names_tools(input)) return false;
  auto mode = infra::ascii_lowercase(infra::trimmed_text_member(input, "mode"));
  return mode.empty() || std::ranges::find(broad_modes, mode) != broad_modes.end() || asks_for_large_listing(input);
}

// Compares results by their preview, not by the full payload. A result with a null or empty
// preview has no signature and so never counts as a repeat of another.
std::optional<std::string> payload_signature(const infra::Json& result) {
  const auto primary = mcp::view_mcp_primary_payload(result);
  auto preview = mcp::build_mcp_semantic_preview(primary.value_or(result));
  if (preview.is_null() || preview.empty()) return std::nullopt;
  return infra::json_dump(preview);
}

}  // namespace

// Two seen names are too few for a shortlist and give the general advice; from three on, up to six
// are listed.
std::string mcp_discovery_guard_hint(const McpDiscoveryState& state) {
  auto names = first_seen_candidates(state, hint_candidate_limit);
  if (names.size() < hint_shortlist_minimum)
    return "Stop broad MCP browsing. Ask one narrowing question or summarize the best current options.";
  return fmt::format("Stop browsing and summarize the shortlist. Candidate tools already seen: {}.",
                     fmt::join(names, ", "));
}

// Nothing means the call may go on. With 9 recorded browsing calls the next still passes, with 10
// it is refused; a broad streak of 3 refuses it earlier. The low-yield test comes first, so its
// error code wins when several limits are passed.
std::optional<infra::Json> mcp_discovery_guard_block_result(const McpDiscoveryState& state,
                                                            const llm::ToolUseRequest& call,
                                                            const runtime::ResolvedMcpToolCall& resolved) {
  if (!resolved.planning_profile.is_broker || !is_browsing_role(resolved.role)) return std::nullopt;
  auto total = state.discovery_calls + state.inspect_calls;
  infra::Json refusal;
  if (state.low_yield_streak > low_yield_limit) {
    refusal = {{"error", "MCP_NO_NEW_INFORMATION"},
               {"reason", fmt::format("blocked repeated MCP discovery after {} consecutive low-yield "
                                      "discovery/inspect calls",
                                      state.low_yield_streak)}};
  } else if (total > browsing_call_limit || state.broad_discovery_streak > broad_streak_limit) {
    // The reason gives the total even when the broad streak tripped the limit: three broad
    // listings in a row read as "after 3 discovery/inspect calls".
    refusal = {{"error", "MCP_DISCOVERY_BUDGET_REACHED"},
               {"reason", fmt::format("blocked MCP discovery after {} discovery/inspect calls without converging "
                                      "to execution",
                                      total)}};
  } else {
    return std::nullopt;
  }
  refusal["retryable"] = false;
  refusal["tool_name"] = call.name;
  refusal["hint"] = mcp_discovery_guard_hint(state);
  refusal["candidate_tools"] = first_seen_candidates(state, refusal_candidate_limit);
  return refusal;
}

void mcp_discovery_guard_record_result(McpDiscoveryState& state, const llm::ToolUseRequest& call,
                                       const infra::Json& result, bool failed,
                                       const runtime::ResolvedMcpToolCall& resolved) {
  if (!resolved.planning_profile.is_broker) return;
  const auto& role = resolved.role;
  if (role == "discovery") {
    ++state.discovery_calls;
    state.broad_discovery_streak = is_broad_discovery(call.input) ? state.broad_discovery_streak + 1 : 0;
  } else if (role == "inspect") {
    ++state.inspect_calls;
    state.broad_discovery_streak = 0;
  } else if (role == "execute") {
    // Clears regardless of `failed`, so an execute call that went wrong also reopens browsing. The
    // seen names are kept, so meeting them again later does not count as new.
    state.discovery_calls = state.inspect_calls = state.broad_discovery_streak = state.low_yield_streak = 0;
    state.last_candidate_signature.reset();
    state.last_payload_signature.reset();
    return;
  } else {
    return;
  }

  auto candidates = mcp::extract_candidate_tool_names(result);
  // Sorting makes the signature independent of the order in the result: "b", "a" and "a", "b" both
  // give "a|b". Removing repeats below also relies on it.
  std::ranges::sort(candidates);
  auto repeats = std::ranges::unique(candidates);
  candidates.erase(repeats.begin(), repeats.end());
  bool brought_new = false;
  // The insert must stay left of the "||"; on the right, the names after the first new one would
  // never be stored.
  for (const auto& name : candidates) brought_new = state.seen_candidate_tools.insert(name).second || brought_new;

  std::optional<std::string> candidate_signature;
  if (!candidates.empty()) candidate_signature = fmt::format("{}", fmt::join(candidates, "|"));
  auto new_payload_signature = payload_signature(result);

  bool same_candidates = candidate_signature && state.last_candidate_signature &&
                         *candidate_signature == *state.last_candidate_signature && !brought_new;
  bool same_payload = new_payload_signature && state.last_payload_signature &&
                      *new_payload_signature == *state.last_payload_signature;
  bool errored = failed || mcp::mcp_result_has_error(result);
  // Without names only a repeated payload counts as low yield. With names, the same list counts
  // even under a changed payload, while a different list of known names counts only if the payload
  // repeats. An error always counts.
  bool low_yield = errored || (candidates.empty() ? same_payload : same_candidates || (!brought_new && same_payload));
  state.low_yield_streak = low_yield ? state.low_yield_streak + 1 : 0;
  // Replaced only after the comparisons, and also when absent: a result without names leaves
  // nothing for the next list to match.
  state.last_candidate_signature = std::move(candidate_signature);
  state.last_payload_signature = std::move(new_payload_signature);
}

}  // namespace ostrel::mcp
