#pragma once
// The `stat` tool's one action, "usage": the provider-observed token usage of
// the current (or a named) session, from its usage summary, or of every
// indexed session over a range of local days, from their usage events. Read
// only, apart from the summary rewrite a stale summary's load makes. Every
// session folder read lies inside the sessions folder: a session whose folder
// or events file resolves outside it (a symbolic link) is left out.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

struct UsageTotals {
  std::uint64_t sessions = 0;
  std::uint64_t provider_observed_sessions = 0;  // counted sessions with input or output
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_read_input = 0;
  std::uint64_t cache_creation_input = 0;
  bool observed = false;
};

// The answer the model receives (keys in alphabetical order).
infra::Json usage_response_json(const UsageTotals& totals);

// Input keys `action`, `scope`, `session_id`, `preset`, `local_date`, `days`,
// `from_date`, `to_date`; `current_session_id` answers for an input naming no session.
std::expected<infra::Json, std::string> stat_usage_for_input(std::string_view current_session_id,
                                                             const infra::Json& input);

using SessionFolder = std::pair<std::string, std::filesystem::path>;

// The "range" answer over these sessions' events.
std::expected<infra::Json, std::string> stat_usage_for_range_session_dirs(const infra::Json& input,
                                                                          const std::vector<SessionFolder>& folders);

}  // namespace ostrel::tools
