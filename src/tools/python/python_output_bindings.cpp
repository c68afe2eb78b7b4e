#include "tools/python/python_output_bindings.hpp"

#include <map>
#include <set>
#include <system_error>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/structured_tool_error.hpp"
#include "runtime/path_handles.hpp"
#include "tools/python/python_outputs.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;

std::string alias_env_name(std::string_view key) {
  std::string name(python_output_alias_env_prefix);
  for (char c : key) {
    if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      name += '_';  // one "_" per character: continuation bytes add nothing
    }
  }
  return name;
}

fs::path parent_or_self(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? path : parent;
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> resolve_python_output_dir(
    const runtime::ToolSessionState& state, const std::optional<std::string>& output_dir_ref) {
  if (!output_dir_ref) return std::nullopt;
  std::string reference(infra::trim_whitespace(*output_dir_ref));
  if (reference.empty()) return std::nullopt;
  if (!reference.starts_with('@')) {
    return std::unexpected(
        fmt::format("PATH_HANDLE_REQUIRED: output_dir_ref '{}' must use a handle reference", reference));
  }
  auto folder = runtime::resolve_handle_ref(state, reference, runtime::FsPathIntent::write);
  if (!folder) return std::unexpected(folder.error());
  return std::optional<fs::path>(std::move(*folder));
}

std::expected<std::vector<PythonRunOutputBinding>, std::string> resolve_python_declared_output_bindings(
    const runtime::ToolSessionState& state, const std::vector<PythonRunOutputSpec>& outputs,
    const std::vector<PythonRunOutputBinding>& existing) {
  std::set<std::string> used;
  for (const PythonRunOutputBinding& binding : existing) used.insert(binding.key);
  std::vector<PythonRunOutputBinding> bindings;
  for (const PythonRunOutputSpec& output : outputs) {
    std::string key(infra::trim_whitespace(output.key));
    if (key.empty()) return std::unexpected("PYTHON_OUTPUTS_SCHEMA_ERROR: outputs[].key must be non-empty");
    std::string reference(infra::trim_whitespace(output.path_ref));
    if (reference.empty()) return std::unexpected("PYTHON_OUTPUTS_SCHEMA_ERROR: outputs[].path_ref must be non-empty");
    if (!reference.starts_with('@')) {
      return std::unexpected(
          fmt::format("PATH_HANDLE_REQUIRED: declared python output '{}' must use a handle reference", reference));
    }
    auto path = runtime::resolve_handle_ref(state, reference, runtime::FsPathIntent::write);
    if (!path) return std::unexpected(path.error());
    std::string unique = unique_binding_key(infra::sanitize_path_segment(key), used);
    fs::path parent = parent_or_self(*path);
    bindings.push_back({.key = std::move(unique), .path = std::move(*path), .parent_dir = std::move(parent)});
  }
  return bindings;
}

std::expected<void, std::string> prepare_python_output_binding_parent_dirs(
    const std::vector<PythonRunOutputBinding>& bindings) {
  for (const PythonRunOutputBinding& binding : bindings) {
    fs::path parent = binding.path.parent_path();
    if (parent.empty()) continue;
    std::error_code ec;
    auto status = fs::status(parent, ec);
    if (ec || !fs::exists(status)) {
      if (auto made = infra::create_folders(parent); !made) {
        return std::unexpected(fmt::format(
            "PYTHON_OUTPUT_PREPARE_FAILED: failed to prepare parent directory '{}' for declared python output '{}': {}",
            infra::path_text(parent), binding.key, infra::file_error_text(made.error())));
      }
      continue;
    }
    if (!fs::is_directory(status)) {
      return std::unexpected(fmt::format("PYTHON_OUTPUT_PREPARE_FAILED: declared python output '{}' parent '{}' is not a directory",
                                         binding.key, infra::path_text(parent)));
    }
  }
  return {};
}

Json python_output_bindings_json(const std::vector<PythonRunOutputBinding>& bindings) {
  Json object = Json::object();
  for (const PythonRunOutputBinding& binding : bindings) object[binding.key] = infra::path_text(binding.path);
  return object;
}

PythonOutputBindingEnvProjection project_python_output_binding_env_aliases(
    const std::vector<PythonRunOutputBinding>& bindings) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const PythonRunOutputBinding*>> groups;
  for (const PythonRunOutputBinding& binding : bindings) {
    std::string name = alias_env_name(binding.key);
    auto& group = groups[name];
    if (group.empty()) order.push_back(name);
    group.push_back(&binding);
  }
  PythonOutputBindingEnvProjection projection;
  for (const std::string& name : order) {
    const auto& group = groups[name];
    if (group.size() == 1) {
      projection.aliases.emplace_back(name, *group.front());
      continue;
    }
    PythonOutputBindingEnvCollision collision{.env_name = name};
    for (const PythonRunOutputBinding* binding : group) collision.keys.push_back(binding->key);
    projection.collisions.push_back(std::move(collision));
  }
  return projection;
}

std::vector<std::pair<std::string, std::string>> python_output_binding_env_vars(
    const std::vector<PythonRunOutputBinding>& bindings) {
  if (bindings.empty()) return {};
  std::vector<std::pair<std::string, std::string>> vars;
  vars.emplace_back(python_output_bindings_env, infra::json_dump(python_output_bindings_json(bindings)));
  for (auto& [name, binding] : project_python_output_binding_env_aliases(bindings).aliases) {
    vars.emplace_back(name, infra::path_text(binding.path));
  }
  return vars;
}

std::optional<std::string> python_output_binding_env_collision_warning(
    const std::vector<PythonRunOutputBinding>& bindings) {
  auto projection = project_python_output_binding_env_aliases(bindings);
  if (projection.collisions.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < projection.collisions.size() && i < 3; ++i) {
    const auto& collision = projection.collisions[i];
    parts.push_back(fmt::format("{} <- {}", collision.env_name, fmt::join(collision.keys, ", ")));
  }
  return fmt::format(
      "Declared python outputs omitted ambiguous per-output env aliases because multiple output keys normalize to "
      "the same name ({}). Use OSTREL_PYTHON_OUTPUT_BINDINGS_JSON as the authoritative map.",
      fmt::join(parts, "; "));
}

std::vector<std::string> python_artifact_missing_output_next_actions(
    bool has_output_dir, bool has_declared_outputs, bool has_write_args,
    const std::vector<PythonRunOutputBinding>& bindings) {
  std::vector<std::string> actions;
  if (has_output_dir) {
    actions.push_back(
        "Update the script to read OSTREL_PYTHON_OUTPUT_DIR and write reusable artifacts under output_dir_ref or the "
        "declared outputs[].");
  } else if (has_declared_outputs || has_write_args) {
    auto projection = project_python_output_binding_env_aliases(bindings);
    std::string advice;
    if (projection.aliases.empty()) {
      advice = "Read OSTREL_PYTHON_OUTPUT_BINDINGS_JSON and write exactly to those file paths.";
    } else {
      std::vector<std::string> examples;
      for (std::size_t i = 0; i < projection.aliases.size() && i < 3; ++i) {
        examples.push_back(fmt::format("`{}`", projection.aliases[i].first));
      }
      advice = fmt::format(
          "Read OSTREL_PYTHON_OUTPUT_BINDINGS_JSON and, when helpful, the unambiguous per-output env aliases (for "
          "example {}) and write exactly to those file paths.",
          fmt::join(examples, ", "));
    }
    std::string_view reason =
        has_declared_outputs
            ? "This run declared outputs[] without output_dir_ref, so OSTREL_PYTHON_OUTPUT_DIR is not set."
            : "This run declared write-intent path outputs without output_dir_ref, so OSTREL_PYTHON_OUTPUT_DIR is not "
              "set.";
    actions.push_back(fmt::format("{} {}", reason, advice));
    if (auto warning = python_output_binding_env_collision_warning(bindings)) actions.push_back(std::move(*warning));
  } else {
    actions.push_back("Update the script to write artifacts under output_dir_ref or the declared outputs[].");
  }
  actions.push_back("If the script is compute-only, rerun with artifact_mode='compute_only' or omit artifact_mode.");
  return actions;
}

std::string artifact_required_missing_contract_error(std::string_view script_ref, std::string_view cwd_ref,
                                                     const std::optional<std::string>& output_dir_ref) {
  Json extra = {{"script_ref", script_ref},
                {"cwd_ref", cwd_ref},
                {"output_dir_ref", output_dir_ref ? Json(*output_dir_ref) : Json(nullptr)}};
  return llm::structured_runtime_error_with_extra(
      "PYTHON_ARTIFACT_CONTRACT_REQUIRED",
      "python.run with artifact_mode='artifact_required' requires output_dir_ref, outputs[], or args with "
      "path_intent='write'",
      "Declare a writable output_dir_ref, outputs[], or write-intent path args before rerunning python.run.", extra);
}

void merge_declared_output_bindings(Json& result, const std::vector<PythonRunOutputBinding>& bindings) {
  if (bindings.empty()) return;
  result["declared_output_bindings"] = python_output_bindings_json(bindings);
  std::vector<fs::path> paths;
  Json files = Json::object();
  for (const PythonRunOutputBinding& binding : bindings) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(binding.path, ec))) continue;
    fs::path canonical = infra::canonical_path(binding.path, ec);
    if (ec) canonical = binding.path;
    files[binding.key] = infra::path_text(canonical);
    paths.push_back(std::move(canonical));
  }
  merge_output_paths(result, paths);
  merge_result_files(result, std::move(files));
}

}  // namespace ostrel::tools
