#pragma once
// The follow-up bundle of a tool result: a folder
// `<session>/tool_bundles/<request>/<call>/` with the result's data in a
// primary file, sidecars (an image analysis's continuation state), a short
// "summary.md" and a "manifest.json" that names them all by their "@session/"
// references, so the model can recover exact data whatever the context
// payload shows. Three representations: an images analysis, a generic MCP
// result, anything else. Files are written in place; the manifest last, so a
// folder without one is incomplete.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_persist.hpp"

namespace ostrel::tools::tool_followup_bundle {

using WrittenToolFollowupBundle = tools::WrittenToolFollowupBundle;

// The rows of a result, read in place (the result outlives the write).
struct BundleRows {
  const infra::Json* rows = nullptr;  // an array
};

// A value of the result read in place: a string's text, any other value as JSON.
struct BundleValue {
  const infra::Json* value = nullptr;
};

// Text byte for byte, a JSON value indented (sorted keys), rows as compact
// JSON joined by "\n" with no final line feed. What is read in place is
// written straight from the result, never held as text.
using BundleFileContent = std::variant<std::string, infra::Json, BundleRows, BundleValue>;

// Creates the parents, then writes the content into the file (create or truncate).
std::expected<void, std::string> write_bundle_file(const std::filesystem::path& path, const BundleFileContent& content);

std::expected<WrittenToolFollowupBundle, std::string> write_tool_followup_bundle(
    const runtime::ToolSessionState& session, std::string_view request_id, std::uint32_t step,
    const llm::ToolUseRequest& call, const infra::Json& result, const infra::Json& payload);

// For an object payload: the bundle's references at the top level (set or
// replaced) and in its `result_summary` (added where missing; the recovery
// entry replaced). Anything else is left alone.
void augment_tool_result_payload_with_followup_bundle(infra::Json& payload, const WrittenToolFollowupBundle& bundle);

}  // namespace ostrel::tools::tool_followup_bundle
