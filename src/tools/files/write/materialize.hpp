#pragma once
// The files action `materialize`: the exact content of a stored tool result,
// or one value in it picked by a JSON pointer, written atomically into a
// session file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The call's texts as given; each is trimmed, and a blank one counts as absent.
struct MaterializeArgs {
  std::optional<std::string> artifact_ref;
  std::optional<std::string> source;  // "wire_result" or "primary_payload"
  std::optional<std::string> json_pointer;
};

// A provenance or state-saving failure after the write answers success with
// a warning: the file is there.
std::expected<infra::Json, std::string> fs_materialize(runtime::ToolSessionState& session,
                                                       const std::filesystem::path& destination,
                                                       const MaterializeArgs& args);

}  // namespace ostrel::tools
