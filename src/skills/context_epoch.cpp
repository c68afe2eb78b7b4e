/*
 * Builds a readable id from a request id and a step and stores it in the session the first time
 * its history is shortened. Both recording functions check that the session has no id yet and that
 * their own condition holds, and answer nothing otherwise. A returned value therefore means that
 * this very call wrote the id.
 */
#include "skills/context_epoch.hpp"

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

constexpr std::size_t checkpoint_component_chars = 64;

bool has_context_epoch(const runtime::SessionState& session) {
  // An id of nothing but whitespace counts as none, so the next step that qualifies overwrites it.
  return session.context_epoch_id && !infra::trim_whitespace(*session.context_epoch_id).empty();
}

std::string record_context_epoch(runtime::SessionState& session, std::string_view request_id, std::uint32_t step) {
  session.context_epoch_id = context_epoch_id(request_id, step);
  return *session.context_epoch_id;
}

}  // namespace

std::string checkpoint_id_component(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  std::string out;
  // Moves by whole UTF-8 characters, while the limit counts what was written, not what was read.
  // "Req_42/é" gives "req-42-" here, as "é" finds a "-" already in place; the loop below then
  // strips the end to "req-42".
  for (std::size_t pos = 0; pos < trimmed.size() && out.size() < checkpoint_component_chars;
       pos += infra::utf8_char_length(trimmed, pos)) {
    const char c = trimmed[pos];
    const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (ascii_alnum) {
      out += infra::ascii_lower(c);
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "request" : out;
}

std::string context_epoch_id(std::string_view request_id, std::uint32_t step) {
  // Request "Req 7" at step 0 gives "ctx-req-7-step1", the same id as step 1.
  return fmt::format("ctx-{}-step{}", checkpoint_id_component(request_id), step == 0 ? 1 : step);
}

std::optional<std::string> record_context_checkpoint_after_projection(runtime::SessionState& session,
                                                                      std::string_view request_id, std::uint32_t step,
                                                                      const StepProjectionCounters& projection,
                                                                      bool reprojected) {
  if (has_context_epoch(session)) return std::nullopt;
  // A rebuilt transcript is enough by itself, even with all three counters at zero.
  const bool projected = reprojected || projection.omitted_messages > 0 || projection.lost_tool_pair_count > 0 ||
                         projection.compacted_chars > 0;
  if (!projected) return std::nullopt;
  return record_context_epoch(session, request_id, step);
}

std::optional<std::string> record_context_checkpoint_after_provider_compaction(runtime::SessionState& session,
                                                                               std::string_view request_id,
                                                                               std::uint32_t step, bool compacted,
                                                                               std::string_view status) {
  if (!compacted || has_context_epoch(session)) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(status);
  // The status is trimmed but compared with its case, so " success " records an id and "Success"
  // does not.
  if (trimmed != "success" && trimmed != "fallback") return std::nullopt;
  return record_context_epoch(session, request_id, step);
}

}  // namespace ostrel::skills
