/*
 * Turns a task's slug or title into a folder name, creates the workspace folders under it and
 * returns the plan as JSON. The same type folder and task name build both the path on disk and the
 * "@session/" refs, so a ref from the plan resolves back to the folder created here. Folders are
 * made before the JSON is built, so a returned plan names a workspace that was set up. Most of the
 * answer is fixed guidance filled in with lists that depend on the artifact type.
 */
#include "tools/office/office_plan.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/text/utf8.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kDefaultTaskFolder = "office-artifact";
// Drives both the folder creation and the "dirs" of the plan, so a name added here appears in
// both. finalize_office_artifact relies on "qa" and "final" by these spellings.
constexpr std::string_view kWorkspaceFolders[] = {"scratch", "builder", "preview", "layout", "qa", "final"};

// The view points into args or at the constant, so args must outlive it. A field that is absent or
// only whitespace is passed over.
std::string_view slug_source(const OfficeToolArgs& args) {
  for (const auto* field : {&args.task_slug, &args.title}) {
    if (!*field) continue;
    std::string_view trimmed = infra::trim_whitespace(**field);
    if (!trimmed.empty()) return trimmed;
  }
  return kDefaultTaskFolder;
}

}  // namespace

std::string office_task_folder_name(const OfficeToolArgs& args) {
  std::string_view source = slug_source(args);
  std::string name;
  bool after_dash = false;
  // Steps by whole UTF-8 characters, so a character of several bytes is judged by its first byte,
  // which is outside the ASCII ranges below and counts as a separator.
  for (std::size_t i = 0; i < source.size(); i += infra::utf8_char_length(source, i)) {
    char c = source[i];
    if (c >= 'A' && c <= 'Z') {
      name += static_cast<char>(c - 'A' + 'a');
      after_dash = false;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
      after_dash = false;
    } else if (!after_dash) {
      // after_dash lets only the first of several separators write a dash. "Q3 Report: Über!"
      // becomes "q3-report-ber-" here, and the trim below makes it "q3-report-ber".
      name += '-';
      after_dash = true;
    }
  }
  std::string_view trimmed = name;
  while (trimmed.starts_with('-')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('-')) trimmed.remove_suffix(1);
  return trimmed.empty() ? std::string(kDefaultTaskFolder) : std::string(trimmed);
}

std::expected<Json, std::string> plan_workspace(const fs::path& session_dir, const OfficeToolArgs& args,
                                                OfficeArtifactType type, std::string_view python_version) {
  const std::string task = office_task_folder_name(args);
  const std::string_view type_folder = office_artifact_workspace_folder(type);
  const fs::path workspace = session_dir / "outputs" / type_folder / task;
  // The first failure ends the plan with a plain message, not the JSON of office_error, and
  // folders made before it stay in place.
  for (std::string_view folder : kWorkspaceFolders) {
    if (auto made = infra::create_folders(workspace / folder); !made)
      return std::unexpected(fmt::format("Failed to create Office workflow directory: {}", infra::file_error_text(made.error())));
  }

  // Must mirror the path above piece by piece, since resolve_session_ref later swaps "@session/"
  // for the session folder.
  const std::string ws = fmt::format("@session/outputs/{}/{}", type_folder, task);
  auto under = [&](std::string_view rest) { return fmt::format("{}/{}", ws, rest); };
  const std::string_view skill = office_artifact_skill(type);
  const auto packages = office_python_dependencies(type);
  const auto gates = office_qa_gates(type);

  Json dirs = Json::object();
  for (std::string_view folder : kWorkspaceFolders) dirs[std::string(folder)] = under(folder);

  // The package list appears twice: once to be read, and once inside setup_tool as ready arguments
  // for the runtime tool.
  Json runtime = {
      {"source", "office_runtime_oss"},
      {"builder_runtime", "office_runtime_oss_python"},
      {"python_version", python_version},
      {"python_dependencies", packages},
      {"python_imports", office_python_imports(type)},
      {"node_dependencies", office_node_dependencies(type)},
      {"native_tools", office_native_tools(type)},
      {"qa_capabilities", office_qa_capabilities(type)},
      {"setup_tool",
       {{"name", "runtime"}, {"action", "apply_sync"}, {"python_version", python_version}, {"dependencies", packages}}},
      {"selection_rule",
       "Use Ostrel Desktop's bundled open-source Office runtime. Do not use another vendor's hosted "
       "document-generation tools, system-global package installs, or manually patched final files."},
  };

  return Json{
      {"status", "planned"},
      {"artifact_type", office_artifact_extension(type)},
      {"skill", skill},
      {"workspace_ref", ws},
      {"dirs", dirs},
      {"builder",
       {{"default_ref", under(fmt::format("builder/{}", office_artifact_builder_file(type)))},
        {"mutation_rule",
         "Edit the builder, then rerun build -> export -> render/inspect. Do not hand-edit the generated final "
         "Office file."}}},
      {"runtime", runtime},
      {"qa",
       {{"gates", gates},
        {"output_dirs", {{"preview", under("preview")}, {"layout", under("layout")}, {"qa", under("qa")}}},
        {"repair_rule",
         "If any QA gate fails, edit the deterministic builder and rerun the full build/export/render or inspect "
         "loop."}}},
      {"final",
       {{"default_ref", under(fmt::format("final/{}.{}", task, office_artifact_extension(type)))},
        {"deliverable_rule",
         "Only files under final/ should be linked in the final user response unless QA intermediates are "
         "requested."}}},
      {"qa_gates", gates},
      {"next_steps",
       {fmt::format("Load the {} skill and follow its SKILL.md contract.", skill),
        "Call runtime action=\"apply_sync\" with runtime.setup_tool before check_runtime or run_builder so managed "
        "Python and Office packages are available.",
        "Write the deterministic builder at builder.default_ref.",
        "Run the builder with Ostrel Desktop's bundled OSS Office runtime.",
        "Render or inspect QA outputs into preview/, layout/, and qa/.",
        "If QA fails, modify the builder and rerun before final delivery."}},
  };
}

}  // namespace ostrel::tools
