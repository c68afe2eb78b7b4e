/*
 * Decides whether a files call would change a rules file and, if so, puts the question to the
 * approval gate before the tool runs. The call's action selects which reference arguments matter,
 * each reference is resolved to a path, and that path is compared with the global rules file and
 * then with the rules file of each available mount. A match becomes a question and a proposal; the
 * gate's answer is turned into "go on", a declined payload or an error.
 */
#include "chat/files/rules_file_approval.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "chat/approvals/approval_gate.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "memory/global_rules.hpp"
#include "runtime/folder_mounts.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Actions that alter what path_ref names. cp and materialize are absent because their effect is on
// the destination, which the next list covers; mv is in both since it removes the source and fills
// the destination.
constexpr std::array<std::string_view, 7> path_changing_actions{"write", "append", "begin_write", "touch",
                                                                "mkdir", "rm",     "mv"};
constexpr std::array<std::string_view, 3> destination_changing_actions{"mv", "cp", "materialize"};
// As much of the new text as the question shows.
constexpr std::size_t proposal_content_chars = 4000;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& actions, std::string_view action) {
  for (std::string_view candidate : actions)
    if (candidate == action) return true;
  return false;
}

// Follows links in the part of the path that exists, so a rules file not yet created can still be
// compared. If the file system reports an error, only "." and ".." are folded textually.
fs::path canonical_or_as_is(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

std::optional<RulesFileTarget> rules_file_named_by(const runtime::ToolSessionState& session,
                                                   const std::string& reference) {
  // A reference that cannot be resolved for writing counts as no rules file here, so no question
  // is asked about it.
  auto path = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::write);
  if (!path) return std::nullopt;
  const fs::path target = canonical_or_as_is(*path);
  // Both sides go through the same canonical form, so a link that leads to the rules file compares
  // equal to it. The global file is tested first and wins if a mount's rules file is the same
  // path.
  if (auto root = infra::user_data_root_dir();
      root && target == canonical_or_as_is(*root / memory::global_rules_file_name))
    return RulesFileTarget{reference, target, true};
  for (const auto& mount : session.folder_mounts) {
    const runtime::SessionFolderMountView view = runtime::build_session_folder_mount_view(mount);
    // An unavailable mount is skipped, and the search goes on with the remaining ones.
    if (!view.available) continue;
    const fs::path rules = runtime::expand_tilde_path(view.root_path) / memory::global_rules_file_name;
    if (target == canonical_or_as_is(rules)) return RulesFileTarget{reference, target, false};
  }
  return std::nullopt;
}

}  // namespace

std::optional<RulesFileTarget> rules_file_target_of_call(const runtime::ToolSessionState& session, const Json& input) {
  if (!input.is_object() || input.contains("write_id")) return std::nullopt;  // a write begun earlier
  const std::string action(infra::trim_whitespace(infra::text_member_or_empty(input, "action")));
  // For mv the source is tried first; the destination is looked at only when the source is no
  // rules file.
  if (is_one_of(path_changing_actions, action))
    if (const std::string* reference = infra::text_member(input, "path_ref"))
      if (auto target = rules_file_named_by(session, *reference)) return target;
  if (is_one_of(destination_changing_actions, action))
    if (const std::string* reference = infra::text_member(input, "dest_ref"))
      if (auto target = rules_file_named_by(session, *reference)) return target;
  return std::nullopt;
}

std::optional<std::expected<Json, std::string>> ask_before_changing_rules(const ToolCallContext& context) {
  const auto target = rules_file_target_of_call(context.session, context.call.input);
  if (!target) return std::nullopt;
  const std::string action(infra::trim_whitespace(infra::text_member_or_empty(context.call.input, "action")));
  const std::string path = infra::path_text(target->path);
  const std::string question =
      target->global
          ? fmt::format("Allow changing the global rules file {}? Its rules become instructions of every future "
                        "session.",
                        path)
          : fmt::format("Allow changing the folder rules file {}? Its rules become instructions of every future "
                        "session that mounts this folder.",
                        path);
  Json proposal{{"action", action},
                {"path", path},
                {"path_ref", target->reference},
                {"rules_scope", target->global ? "global" : "folder"},
                {"changes_future_session_instructions", true}};
  // Only the copy shown in the proposal is shortened; the call's own content stays as it is.
  if (const std::string* content = infra::text_member(context.call.input, "content"))
    proposal["content"] = infra::truncate_chars(*content, proposal_content_chars);
  auto approved = request_tool_mutation_approval(context.app, context.manager, context.request_id,
                                                 std::string(context.call.id), "files", question, proposal);
  // Three outcomes leave here: a failed approval is an error, a granted one is the empty optional
  // that lets the caller run the tool, and a refusal is an ordinary result value that answers the
  // call.
  if (!approved) return std::unexpected(std::move(approved.error()));
  if (*approved) return std::nullopt;
  return approval_rejected_payload(action, proposal);
}

}  // namespace ostrel::chat
