#pragma once
// The office tool's arguments: eight texts, `action` and `artifact_type`
// required, the six others absent when missing or null. The record may also
// come as an array of the eight values in field order. Texts are kept as
// given; each use trims them itself.
#include <expected>
#include <optional>
#include <string>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::tools {

struct OfficeToolArgs {
  std::string action;
  std::string artifact_type;
  std::optional<std::string> task_slug;
  std::optional<std::string> title;
  std::optional<std::string> workspace_ref;
  std::optional<std::string> builder_ref;
  std::optional<std::string> final_ref;
  std::optional<std::string> qa_manifest_ref;

  static constexpr infra::RecordForm form{.name = "OfficeToolArgs", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.required("artifact_type", r.artifact_type);
    f.optional("task_slug", r.task_slug);
    f.optional("title", r.title);
    f.optional("workspace_ref", r.workspace_ref);
    f.optional("builder_ref", r.builder_ref);
    f.optional("final_ref", r.final_ref);
    f.optional("qa_manifest_ref", r.qa_manifest_ref);
  }
};

// The arguments, or the reader's own message.
std::expected<OfficeToolArgs, std::string> read_office_tool_args(const infra::Json& input);

}  // namespace ostrel::tools
