#include "runtime/runtime_manager/skill_sync_spec.hpp"

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/process/process.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/system_python_runtime.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "runtime/runtime_manager/uv_failure_text.hpp"
#include "runtime/runtime_manager/workspace_sync_spec.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

bool dependency_requires_explicit_approval(std::string_view entry) {
  for (unsigned char c : entry)
    if (c < 0x20 || c == 0x7f) return true;
  return runtime_dependency_requires_explicit_approval(entry);
}

std::string escape_control_characters(std::string_view text) {
  std::string escaped;
  for (unsigned char c : text) {
    if (c == '\n') escaped += "\\n";
    else if (c == '\r') escaped += "\\r";
    else if (c == '\t') escaped += "\\t";
    else if (c < 0x20 || c == 0x7f) escaped += fmt::format("\\x{:02x}", c);
    else escaped += static_cast<char>(c);
  }
  return escaped;
}

std::expected<void, std::string> refuse_dependencies_needing_approval(const std::vector<std::string>& normalized) {
  for (const auto& entry : normalized) {
    const std::string_view trimmed = infra::trim_whitespace(entry);
    // Control characters are named escaped, so the refusal stays one line.
    if (!trimmed.empty() && dependency_requires_explicit_approval(trimmed))
      return std::unexpected(fmt::format("RUNTIME_DEPENDENCY_REQUIRES_APPROVAL: dependency '{}' uses a nonstandard "
                                         "source or package-manager option and cannot be resolved automatically",
                                         escape_control_characters(trimmed)));
  }
  return {};
}

std::string requirements_input_text(const std::vector<std::string>& normalized) {
  std::string text;
  for (const auto& entry : normalized) text += entry + "\n";
  return text;
}

std::expected<ResolvedSkillSyncSpec, std::string> resolve_skill_sync_spec(std::string_view skill_name,
                                                                          std::string_view,
                                                                          std::vector<std::string> dependencies) {
  auto paths = skill_runtime_paths(skill_name);
  if (!paths) return std::unexpected(paths.error());
  auto normalized = normalize_exact_dependencies(std::move(dependencies));
  if (auto refused = refuse_dependencies_needing_approval(normalized); !refused)
    return std::unexpected(refused.error());
  std::string input = requirements_input_text(normalized);
  auto compiled = compile_requirements_preview(input, paths->workspace_path);
  if (!compiled) return std::unexpected(compiled.error());
  return ResolvedSkillSyncSpec{.paths = std::move(*paths),
                               .dependencies = std::move(normalized),
                               .requirements_in = std::move(input),
                               .requirements_txt = std::move(*compiled)};
}

std::expected<std::string, std::string> compile_requirements_preview(std::string_view requirements_in,
                                                                     const fs::path& working_dir) {
  if (infra::is_all_whitespace(requirements_in)) return std::string();
  // The runtime's own copy, checked against the packaged manifest and made
  // runnable there: the program never changes a file of its installation.
  auto bootstrap = ensure_bootstrap();
  if (!bootstrap) return std::unexpected(bootstrap.error());
  const fs::path uv = bootstrap->uv_path;
  auto base = infra::user_temp_dir();
  if (!base) return std::unexpected(base.error());
  auto folder = infra::ensure_private_dir(*base / ("ostrel_runtime_plan_" + infra::uuid_v4()));
  if (!folder) return std::unexpected(folder.error());

  const auto compile = [&]() -> std::expected<std::string, std::string> {
    const fs::path input = *folder / "requirements.in";
    const fs::path output = *folder / "requirements.txt";
    if (auto written = infra::write_file_atomic_unsynced(input, requirements_in); !written)
      return std::unexpected(written.error());
    // The baseline lock constrains the preview as it constrains the build, so
    // the preview shows what the shared environment would get; the text is
    // the pins alone (no header naming this throwaway folder, no notes).
    std::vector<std::string> arguments{"pip", "compile", "--no-header", "--no-annotate"};
    auto assets = load_system_python_runtime_assets(runtime_target_triple);
    if (!assets) return std::unexpected(assets.error());
    auto baseline = infra::read_file_to_string(assets->lock_path);
    if (!baseline) return std::unexpected(baseline.error());
    if (lock_has_requirements(*baseline)) {
      const fs::path constraints = *folder / "constraints.txt";
      if (auto written = infra::write_file_atomic_unsynced(constraints, *baseline); !written)
        return std::unexpected(written.error());
      arguments.insert(arguments.end(), {"-c", infra::path_text(constraints)});
    }
    arguments.insert(arguments.end(), {"-o", infra::path_text(output), infra::path_text(input)});
    auto command = uv_command(uv, std::move(arguments), working_dir, *folder / "cache");
    if (!command) return std::unexpected(command.error());
    auto ran = run_uv_command(*command);
    if (!ran) return std::unexpected(fmt::format("Failed to compile runtime lockfile: {}", ran.error()));
    if (ran->status.exit_code != 0) {
      if (auto refusal = source_build_refusal(infra::utf8_decode_lossy(ran->stderr_text))) return std::unexpected(std::move(*refusal));
      return std::unexpected(fmt::format("RUNTIME_PLAN_COMPILE_FAILED: {}", uv_failure_text(*ran)));
    }
    auto text = infra::read_file_to_string(output);
    if (!text) return std::unexpected(text.error());
    if (auto fault = infra::first_utf8_fault(*text)) return std::unexpected(infra::describe_utf8_fault(*fault));
    return std::move(*text);
  };
  auto result = compile();
  std::error_code ec;
  fs::remove_all(*folder, ec);
  return result;
}

}  // namespace ostrel::runtime
