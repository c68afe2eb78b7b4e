#pragma once
// The action "plan_workspace": names the task, creates its workspace
// (outputs/<type folder>/<task folder> in the session folder, with the six
// folders scratch, builder, preview, layout, qa and final) and answers with
// the plan the model follows for the rest of the task. Planning the same task
// again reuses the folders and removes nothing.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/office/office_args.hpp"
#include "tools/office/office_artifact_type.hpp"

namespace ostrel::tools {

// The task folder name from `task_slug`, else `title`, else
// "office-artifact": ASCII letters lower-cased and digits kept, every run of
// other characters one "-", "-" trimmed; "office-artifact" when empty.
std::string office_task_folder_name(const OfficeToolArgs& args);

// The plan (keys sorted), or "Failed to create Office workflow directory: {error}".
// `python_version` is the managed Python version the runtime tool prepares.
std::expected<infra::Json, std::string> plan_workspace(const std::filesystem::path& session_dir,
                                                       const OfficeToolArgs& args, OfficeArtifactType type,
                                                       std::string_view python_version);

}  // namespace ostrel::tools
