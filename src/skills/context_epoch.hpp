#pragma once
// The session's context epoch: an id made of the request id and the step
// number, recorded once per session when a step first projects or compacts
// history, and carried in every later registry pack. Never replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/session_state.hpp"

namespace ostrel::skills {

// Lowercased ASCII letters and digits, every other run of characters as one
// "-" (none leading or trailing), at most 64 characters; "request" when empty.
std::string checkpoint_id_component(std::string_view text);

// "ctx-<request>-step<n>", step 0 written as 1.
std::string context_epoch_id(std::string_view request_id, std::uint32_t step);

// What a step's transcript projection left out or shortened.
struct StepProjectionCounters {
  std::uint64_t omitted_messages = 0;  // left out of the raw tail
  std::uint64_t lost_tool_pair_count = 0;
  std::uint64_t compacted_chars = 0;
};

// Records the id when the session has none and the step's messages were
// rebuilt or its projection left something out; the id recorded, or none.
std::optional<std::string> record_context_checkpoint_after_projection(runtime::SessionState& session,
                                                                      std::string_view request_id, std::uint32_t step,
                                                                      const StepProjectionCounters& projection,
                                                                      bool reprojected);
// Records the id when the session has none and the provider's compaction ran
// with the status "success" or "fallback".
std::optional<std::string> record_context_checkpoint_after_provider_compaction(runtime::SessionState& session,
                                                                               std::string_view request_id,
                                                                               std::uint32_t step, bool compacted,
                                                                               std::string_view status);

}  // namespace ostrel::skills
