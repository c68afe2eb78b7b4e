/*
 * Builds the hook set that adapts the common tool-call handling to the files tool. The loop guard
 * key and its hint are computed from the call's JSON input through the small helpers below, while
 * the malformed-call hint has only an optional action to work from. The helpers are pure functions
 * of their input and share no state, so the hooks can run in any order.
 */
#include "chat/files/files_call_hooks.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

constexpr std::string_view chunked_write_hint =
    "Retry with valid JSON arguments. For large files, especially generated HTML, start a transactional write with "
    "files action='begin_write', append bounded payloads near the returned chunk_target_bytes and below "
    "recommended_append_max_bytes using the write_id from the previous begin_write result_summary and increasing "
    "sequence values, then call action='finish_write'. Treat append_payload_max_bytes as a hard cap, not the target "
    "size. Do not use artifact_ref as write_id or fall back to python.run/scripts that embed the full HTML. If the "
    "content already exists inside a persisted tool-result artifact, prefer files.materialize with artifact_ref "
    "instead of replaying it inline.";

// The target named by `path_ref`, else `path`.
const std::string* path_argument(const infra::Json& input) {
  // The presence of path_ref decides, not its type: a path_ref that is not a string yields null
  // even when path holds usable text. The pointer refers into the input, which has to outlive it.
  if (!input.is_object()) return nullptr;
  auto found = input.find("path_ref");
  if (found == input.end()) found = input.find("path");
  if (found == input.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// A transactional write's calls name their target by `write_id`, and an
// append its place in it by `sequence`: a failing append of one write (or of
// one chunk) must not block the others.
std::string write_target(const infra::Json& input) {
  const std::string* write_id = infra::text_member(input, "write_id");
  if (write_id == nullptr) return {};
  auto sequence = input.find("sequence");
  // The sequence is dumped as JSON, so a number and a string stay distinct: write_id " w1 " with
  // sequence 2 gives "|w1|2", with sequence "2" it gives |w1|"2", and without one "|w1|".
  return fmt::format("|{}|{}", infra::trim_whitespace(*write_id),
                     sequence == input.end() ? std::string() : infra::json_dump(*sequence));
}

std::string guard_action(const infra::Json& input) {
  // A call without action text still needs a key part, so such calls are grouped under "?".
  if (!infra::text_member(input, "action")) return "?";
  return infra::ascii_lowercase(infra::trimmed_text_member(input, "action"));
}

// A direct read of the source index's own files keeps failing by design;
// the model should read the structured outputs instead.
bool reads_source_index_internals(const infra::Json& input) {
  const auto* path = path_argument(input);
  if (path == nullptr) return false;
  std::string folded = *path;
  // Separators and case are folded on a copy before matching, so "Data\Source_Index\a.json" is
  // recognised as "data/source_index/a.json". The slashes in the patterns demand a whole folder
  // name: "my_source_index/a.json" does not match.
  std::ranges::replace(folded, '\\', '/');
  folded = infra::ascii_lowercase(folded);
  return folded.find("/source_index/") != std::string::npos || folded.starts_with("source_index/");
}

}  // namespace

ToolHooks files_call_hooks() {
  return {
      .loop_guard_key =
          [](const infra::Json& input) {
            const auto* path = path_argument(input);
            auto path_text = path == nullptr ? std::string() : std::string(infra::trim_whitespace(*path));
            // Action " Write " on "a.txt" gives "write|a.txt"; an append that carries only
            // write_id "w1" and sequence 2 gives "append||w1|2".
            return fmt::format("{}|{}{}", guard_action(input), path_text, write_target(input));
          },
      .loop_guard_hint = [](const infra::Json& input) -> std::optional<std::string> {
        if (!reads_source_index_internals(input)) return std::nullopt;
        return "Use structured tool outputs instead of directly reading source_index internals.";
      },
      .log_action =
          [](const infra::Json& input) {
            const auto* action = infra::text_member(input, "action");
            return action ? *action : std::string("unknown");
          },
      .malformed_call_hint = [](const std::optional<std::string>& action) -> std::optional<std::string> {
        // Only these two actions get the chunking advice. When no action could be determined there
        // is no hint either.
        const bool chunked = action && (infra::equals_ignore_ascii_case(*action, "append") ||
                                        infra::equals_ignore_ascii_case(*action, "write"));
        if (!chunked) return std::nullopt;
        return std::string(chunked_write_hint);
      },
      .capability_label = "file_system",
  };
}

}  // namespace ostrel::chat
