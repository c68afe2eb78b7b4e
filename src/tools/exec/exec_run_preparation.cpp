/*
 * Each resolver works on trimmed references and returns either plain values or an error string,
 * stopping at the first bad one. A handle reference is parsed into a base token and an optional
 * suffix: the token names an entry in the session's path handles, and the full reference resolves
 * to a concrete path. Working folder and output references are both resolved with write intent.
 * Only the working folder step touches the disk to create anything, and it canonicalizes
 * afterwards.
 */
#include "tools/exec/exec_run_preparation.hpp"

#include <fmt/core.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// Native path bytes need not be valid UTF-8, while messages and JSON results do, so this text is
// for showing; the file calls here take the fs::path itself.
std::string display_path(const fs::path& path) { return infra::utf8_sanitize(path.native()); }

// The first form must match the whole token, in any case; the second is a case-sensitive prefix,
// so whatever follows the colon is accepted.
bool is_skill_source_token(std::string_view token) {
  return infra::equals_ignore_ascii_case(token, "@skill") || token.starts_with("@skillfs:");
}

std::string unresolved_skill_handle_failure(std::string_view argument) {
  infra::Json failure = {
      {"success", false},
      {"action", "run"},
      {"status", "failed"},
      {"code", "EXEC_ARG_HANDLE_UNRESOLVED"},
      {"argument", std::string(argument)},
      {"message",
       "exec args are raw child-process argv and do not resolve skill source handles. Use skills "
       "action='run_script' for bundled skill scripts, or resolve/copy files before passing filesystem "
       "paths to exec."},
      {"retryable", false},
  };
  return infra::json_dump(failure);
}

// Turns the error_code into the expected's error, and reads the result only once the code is
// clear.
std::expected<fs::path, std::string> canonical_folder_path(const fs::path& path) {
  std::error_code ec;
  fs::path result = infra::canonical_path(path, ec);
  if (ec) return std::unexpected(ec.message());
  return result;
}

}  // namespace

infra::Json exec_published_path_handle_json(const ExecPublishedPathHandle& handle) {
  return {{"handle", handle.handle},
          {"path", handle.path},
          {"readable", handle.readable},
          {"writable", handle.writable},
          {"kind", handle.kind}};
}

std::string_view exec_path_handle_kind_name(runtime::PathHandleKind kind) {
  using runtime::PathHandleKind;
  // Without a default label, compilers that check enum switches can point out a newly added kind
  // that has no name here; the return below serves values outside the listed ones.
  switch (kind) {
    case PathHandleKind::session: return "session_root";
    case PathHandleKind::skill_workspace: return "skill_workspace";
    case PathHandleKind::skill: return "skill_source";
    case PathHandleKind::script_dir: return "script_dir";
    case PathHandleKind::upload: return "upload";
    case PathHandleKind::mounted_folder: return "mounted_folder";
    case PathHandleKind::persistent_file: return "persistent_file";
    case PathHandleKind::tool_output: return "tool_output";
  }
  return "session_root";
}

std::expected<void, std::string> reject_unresolved_skill_handle_args(const std::vector<std::string>& args) {
  for (const auto& raw : args) {
    std::string_view argument = infra::trim_whitespace(raw);
    // Only an argument that begins with "@" after trimming can be a handle; the trimming is for
    // this check, and the argument list itself is left unchanged.
    if (!argument.starts_with('@')) continue;
    auto parsed = runtime::parse_handle_ref(argument);
    // Text that does not parse as a handle, or that has no suffix and so names no file beneath
    // one, goes through as an ordinary argument.
    if (!parsed || !parsed->suffix) continue;
    if (is_skill_source_token(parsed->token)) return std::unexpected(unresolved_skill_handle_failure(argument));
  }
  return {};
}

std::expected<ResolvedExecCwd, std::string> resolve_exec_cwd(const runtime::ToolSessionState& state,
                                                             const std::optional<std::string>& cwd_ref) {
  // An absent reference and a blank one such as "  " both end up as "@session".
  std::string reference = cwd_ref ? std::string(infra::trim_whitespace(*cwd_ref)) : std::string();
  if (reference.empty()) reference = "@session";
  auto parsed = runtime::parse_handle_ref(reference);
  if (!parsed) return std::unexpected(parsed.error());
  // The bare token is resolved apart from the full reference because its root is needed twice: as
  // the boundary for creating folders and as the reported cwd_root.
  auto root = runtime::resolve_handle_ref(state, parsed->token, runtime::FsPathIntent::write);
  if (!root) return std::unexpected(root.error());
  auto folder = runtime::resolve_handle_ref(state, reference, runtime::FsPathIntent::write);
  if (!folder) return std::unexpected(folder.error());

  // For root /s and folder /s/a/b the relative part is a/b, and that is what gets made below /s.
  if (!infra::path_exists(*folder)) {
    // Made beneath the handle's root, so no link planted there leads the folders out.
    auto made = infra::make_folders_beneath({*root, folder->lexically_relative(*root)}, 0777);
    if (!made) {
      return std::unexpected(fmt::format("EXEC_CWD_CREATE_FAILED: failed to create cwd '{}' from '{}': {}",
                                         display_path(*folder), reference, infra::file_error_text(made.error())));
    }
  }
  // Checked whether or not the folder was just made, since an existing path may be a regular file.
  if (!infra::is_existing_dir(*folder)) {
    return std::unexpected(
        fmt::format("EXEC_CWD_INVALID: '{}' resolved from '{}' is not a directory", display_path(*folder), reference));
  }
  // Canonicalizing comes last, when the folder is known to exist, so the returned paths have their
  // links resolved.
  auto canonical_folder = canonical_folder_path(*folder);
  if (!canonical_folder) return std::unexpected(canonical_folder.error());
  auto canonical_root = canonical_folder_path(*root);
  if (!canonical_root) return std::unexpected(canonical_root.error());
  return ResolvedExecCwd{reference, display_path(*canonical_folder), display_path(*canonical_root)};
}

std::expected<std::vector<ExecPublishedPathHandle>, std::string> resolve_exec_output_handles(
    const runtime::ToolSessionState& state, const std::optional<std::vector<std::string>>& output_refs) {
  std::vector<ExecPublishedPathHandle> handles;
  // No list at all is a valid request for no handles, unlike a blank entry inside a list, which is
  // refused.
  if (!output_refs) return handles;
  std::set<std::string> seen;
  for (const auto& raw : *output_refs) {
    std::string reference(infra::trim_whitespace(raw));
    if (reference.empty()) {
      return std::unexpected(std::string("EXEC_ARGS_INVALID: output_refs must not contain empty handles"));
    }
    // Duplicates are compared as trimmed text: "@x" and " @x " give one record, but two different
    // references to the same path give two.
    if (!seen.insert(reference).second) continue;
    auto parsed = runtime::parse_handle_ref(reference);
    if (!parsed) return std::unexpected(parsed.error());
    // The resolved path carries no access flags or kind, so the base handle's entry is looked up
    // for them; a suffix inherits them from its base.
    auto entry = state.path_handles.find(parsed->token);
    if (entry == state.path_handles.end()) {
      return std::unexpected(fmt::format("PATH_HANDLE_NOT_FOUND: base handle '{}' not found", parsed->token));
    }
    auto path = runtime::resolve_handle_ref(state, reference, runtime::FsPathIntent::write);
    if (!path) return std::unexpected(path.error());
    handles.push_back(ExecPublishedPathHandle{reference, display_path(*path), entry->second.readable,
                                              entry->second.writable,
                                              std::string(exec_path_handle_kind_name(entry->second.kind))});
  }
  return handles;
}

}  // namespace ostrel::tools
