#include "tools/python/python_run_args.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/structured_tool_error.hpp"
#include "runtime/path_handles.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

constexpr std::string_view kSessionToken = "@session";
constexpr std::string_view kSkillWorkspacePrefix = "@skillws:";
constexpr std::string_view kValueRequired = "PYTHON_ARGS_SCHEMA_ERROR: value_ref must be non-empty for path/literal args";

// Words of a flag that say the script writes the path; checked before the read words.
constexpr std::string_view kWriteFlagWords[] = {"workspace", "output", "out",    "dest", "destination", "export",
                                                "save",      "result", "report", "cache", "log"};
constexpr std::string_view kReadFlagWords[] = {"input",       "voc",         "feature",    "weight", "relationship",
                                               "correlation", "competitor",  "rating",     "source", "config",
                                               "template",    "dataset",     "data"};

bool is_session_token(std::string_view token) { return infra::equals_ignore_ascii_case(token, kSessionToken); }

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(infra::trim_whitespace(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string_view strip_leading_dashes(std::string_view flag) {
  while (!flag.empty() && flag.front() == '-') flag.remove_prefix(1);
  return flag;
}

std::string intent_required(std::string_view named) {
  return fmt::format("PYTHON_ARGS_INTENT_REQUIRED: path argument '{}' must declare path_intent='read' or 'write'",
                     named);
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::string_view (&words)[N]) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::expected<runtime::FsPathIntent, std::string> infer_intent(const std::optional<std::string>& flag) {
  if (!flag) return std::unexpected(intent_required("<positional-path>"));
  std::string_view name = strip_leading_dashes(*flag);
  if (name.empty()) return std::unexpected(intent_required(*flag));
  std::string lowered = infra::ascii_lowercase(name);
  if (contains_any(lowered, kWriteFlagWords)) return runtime::FsPathIntent::write;
  if (contains_any(lowered, kReadFlagWords)) return runtime::FsPathIntent::read;
  return std::unexpected(intent_required(*flag));
}

std::expected<fs::path, std::string> write_scope_root(const runtime::ToolSessionState& state,
                                                      const std::string& value) {
  auto parsed = runtime::parse_handle_ref(value);
  if (!parsed) return std::unexpected(parsed.error());
  if (is_session_token(parsed->token)) return state.session_dir;
  auto entry = state.path_handles.find(parsed->token);
  if (entry == state.path_handles.end()) {
    return std::unexpected(
        fmt::format("PATH_HANDLE_NOT_FOUND: write scope root for '{}' is not registered", value));
  }
  return entry->second.resolved_path;
}

std::string binding_key_for(const std::optional<std::string>& flag, std::size_t position) {
  if (!flag) return fmt::format("output_{}", position);
  std::string name(strip_leading_dashes(*flag));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return infra::sanitize_path_segment(name);
}

// A literal that names "@session" or a registered handle is taken as a path.
bool literal_names_handle(const runtime::ToolSessionState& state, const std::string& value) {
  auto parsed = runtime::parse_handle_ref(value);
  if (!parsed) return false;
  return is_session_token(parsed->token) || state.path_handles.contains(parsed->token);
}

}  // namespace

std::expected<PythonRunScope, std::string> determine_python_run_scope(const fs::path& canonical_script,
                                                                      const runtime::ToolSessionState& state,
                                                                      const SkillPythonContext* skill) {
  if (skill) {
    std::error_code ec;
    fs::path root = infra::canonical_path(skill->skill_root, ec);
    if (ec) return std::unexpected(fmt::format("skill root: {}", ec.message()));
    std::optional<fs::path> workspace;
    if (fs::exists(fs::status(skill->workspace_dir, ec))) {
      fs::path canonical = infra::canonical_path(skill->workspace_dir, ec);
      if (ec) return std::unexpected(fmt::format("skill workspace: {}", ec.message()));
      workspace = std::move(canonical);
    }
    bool in_skill = infra::path_starts_with(canonical_script, root) ||
                    (workspace && infra::path_starts_with(canonical_script, *workspace));
    if (in_skill) {
      PythonRunScope scope{.is_skill_scope = true, .allowed_roots = {root}};
      if (workspace) scope.allowed_roots.push_back(*workspace);
      return scope;
    }
  }
  std::error_code ec;
  fs::path session_root = infra::canonical_path(state.session_dir, ec);
  if (ec) return std::unexpected(fmt::format("session root: {}", ec.message()));
  return PythonRunScope{.is_skill_scope = false, .allowed_roots = {session_root}};
}

std::string default_python_cwd_ref(bool is_skill_scope, const std::optional<std::string>& skill_name) {
  if (is_skill_scope && skill_name) {
    return runtime::skill_named_workspace_handle(infra::trim_whitespace(*skill_name));
  }
  return std::string(kSessionToken);
}

std::expected<void, std::string> ensure_python_cwd_ref_allowed(std::string_view cwd_ref) {
  auto parsed = runtime::parse_handle_ref(cwd_ref);
  if (!parsed) return std::unexpected(parsed.error());
  const std::string& token = parsed->token;
  if (is_session_token(token)) return {};
  if (token.size() > kSkillWorkspacePrefix.size() && token.starts_with(kSkillWorkspacePrefix)) return {};
  return std::unexpected(
      fmt::format("PATH_HANDLE_SCOPE_VIOLATION: cwd_ref '{}' must use @session or @skillws:<name>", cwd_ref));
}

std::string unique_binding_key(const std::string& base, std::set<std::string>& used) {
  std::string key = base;
  for (std::size_t counter = 2; used.contains(key); ++counter) key = fmt::format("{}_{}", base, counter);
  used.insert(key);
  return key;
}

std::expected<ResolvedPythonRunArgs, std::string> resolve_python_run_args_from_handles(
    const runtime::ToolSessionState& state, const std::vector<PythonRunArg>& args) {
  ResolvedPythonRunArgs resolved;
  std::set<std::string> used_keys;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const PythonRunArg& arg = args[index];
    const std::size_t position = index + 1;
    const std::optional<std::string> flag = trimmed_or_none(arg.flag);

    if (arg.value_kind == PythonArgValueKind::flag) {
      if (!flag) return std::unexpected("PYTHON_ARGS_SCHEMA_ERROR: value_kind='flag' requires non-empty flag");
      resolved.argv.push_back(*flag);
      continue;
    }

    bool as_path = arg.value_kind == PythonArgValueKind::path;
    if (!as_path && arg.value_ref) {
      if (literal_names_handle(state, *arg.value_ref)) {
        as_path = true;
      } else {
        std::string value(infra::trim_whitespace(*arg.value_ref));
        if (value.empty()) return std::unexpected(std::string(kValueRequired));
        if (flag) resolved.argv.push_back(*flag);
        resolved.argv.push_back(std::move(value));
        continue;
      }
    }

    const std::optional<std::string> value = trimmed_or_none(arg.value_ref);
    if (!value) return std::unexpected(std::string(kValueRequired));
    if (arg.value_kind == PythonArgValueKind::path && !value->starts_with('@')) {
      return std::unexpected(
          fmt::format("PATH_HANDLE_REQUIRED: path argument '{}' must use a handle reference", *value));
    }

    runtime::FsPathIntent intent;
    if (arg.path_intent) {
      intent = *arg.path_intent;
    } else {
      auto inferred = infer_intent(flag);
      if (!inferred) return std::unexpected(inferred.error());
      intent = *inferred;
    }

    auto path = runtime::resolve_handle_ref(state, *value, intent);
    if (!path) return std::unexpected(path.error());

    if (intent == runtime::FsPathIntent::write) {
      auto root = write_scope_root(state, *value);
      if (!root) return std::unexpected(root.error());
      std::string key = unique_binding_key(binding_key_for(flag, position), used_keys);
      resolved.output_bindings.push_back({.key = std::move(key), .path = *path, .parent_dir = std::move(*root)});
    }

    if (flag) resolved.argv.push_back(*flag);
    resolved.argv.push_back(infra::path_text(*path));
  }
  return resolved;
}

std::string wrap_python_run_arg_resolution_error(const std::string& error) {
  auto code = llm::extract_runtime_error_code(error);
  if (code && code->size() >= 12 && code->starts_with("PATH_HANDLE_")) {
    return llm::structured_runtime_error_with_extra(
        *code, error, "All path-like python.run args must use handle references produced earlier in the turn.");
  }
  return error;
}

}  // namespace ostrel::tools
