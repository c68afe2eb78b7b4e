#pragma once
// The actions that run the office runtime's scripts in a task workspace:
// "run_builder" runs the model's builder through the runtime's builder
// runner, after the same approval road as any local script; "render_inspect"
// runs the shipped inspect script over the final file and accepts its QA
// manifest. Folders created before a failure stay; nothing is cleaned up.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/office/office_args.hpp"
#include "tools/office/office_artifact_type.hpp"
#include "tools/office/tool_office.hpp"

namespace ostrel::tools {

struct OfficeFailureClass {
  std::string error_code;
  std::string repair_hint;
};

// A missing Python module ("ModuleNotFoundError" or "ImportError" anywhere in
// the whole standard error) or a builder fault.
OfficeFailureClass classify_builder_failure(std::string_view stderr_text);

std::expected<infra::Json, std::string> run_builder(const std::optional<std::filesystem::path>& resource_dir,
                                                    const std::filesystem::path& session_dir,
                                                    const OfficeToolArgs& args, OfficeArtifactType type,
                                                    std::string_view python_version, const OfficeCallOptions& options);

std::expected<infra::Json, std::string> render_inspect(const std::optional<std::filesystem::path>& resource_dir,
                                                       const std::filesystem::path& session_dir,
                                                       const OfficeToolArgs& args, OfficeArtifactType type,
                                                       std::string_view python_version,
                                                       const OfficeCallOptions& options);

}  // namespace ostrel::tools
