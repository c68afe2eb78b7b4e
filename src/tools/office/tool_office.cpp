#include "tools/office/tool_office.hpp"

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/office/office_args.hpp"
#include "tools/office/office_artifact_type.hpp"
#include "tools/office/office_builder.hpp"
#include "tools/office/office_error.hpp"
#include "tools/office/office_finalize.hpp"
#include "tools/office/office_plan.hpp"
#include "tools/office/office_runtime.hpp"

namespace ostrel::tools {

std::expected<infra::Json, std::string> tool_office_with_resource_dir(
    const std::optional<std::filesystem::path>& resource_dir, const std::filesystem::path& session_dir,
    const infra::Json& arguments, std::string_view python_version, const OfficeCallOptions& options) {
  auto args = read_office_tool_args(arguments);
  if (!args) return std::unexpected(args.error());

  auto type = parse_office_artifact_type(args->artifact_type);
  if (!type) {
    return std::unexpected(
        fmt::format("Unsupported Office artifact type '{}'. Use doc/docx, ppt/pptx, or excel/xlsx.",
                    infra::ascii_lowercase(infra::trim_whitespace(args->artifact_type))));
  }

  const std::string action(infra::trim_whitespace(args->action));
  if (action == "plan_workspace") return plan_workspace(session_dir, *args, *type, python_version);
  if (action == "check_runtime")
    return check_runtime(resource_dir, session_dir, *args, *type, python_version, options.stop);
  if (action == "run_builder") return run_builder(resource_dir, session_dir, *args, *type, python_version, options);
  if (action == "render_inspect")
    return render_inspect(resource_dir, session_dir, *args, *type, python_version, options);
  if (action == "finalize") return finalize_office_artifact(session_dir, *args, *type);
  return std::unexpected(office_error("OFFICE_ACTION_UNSUPPORTED", action, *type, args->workspace_ref, std::nullopt,
                                      "Unsupported office action.",
                                      "Use action=plan_workspace, check_runtime, run_builder, render_inspect, or "
                                      "finalize."));
}

}  // namespace ostrel::tools
