// Files the page sends as bytes (a page in a browser has no file paths): an
// attachment lands in the session workspace's "uploads/files", a skill
// package where staged packages are previewed from. The rules of each purpose
// are the pickers' own file types and a size limit.
#include <fmt/core.h>

#include "chat/chat_manager.hpp"
#include "hub/hub_shared_resources.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "runtime/file_uploads.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::main {
namespace {

// Chooses the target folder and limits for an upload from its purpose. It also reads arguments of
// its own: sessionId matters for an attachment alone, so a skill package can be sent without a
// session.
std::expected<runtime::UploadRules, std::string> rules_for(const CommandArgs& args, std::string_view purpose) {
  if (purpose == "attachment") {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    auto workspace = runtime::resolve_workspace_dir(*manager->sessions, session_id);
    // Without a workspace there is no target folder, so the resolver's error ends the upload
    // before it begins.
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    return runtime::attachment_upload_rules(*workspace / "uploads" / "files");
  }
  if (purpose == "skill_package") {
    auto imports = hub::shared_skill_imports_dir();
    if (!imports) return std::unexpected(std::move(imports.error()));
    return runtime::skill_package_upload_rules(*imports, hub::shared_skill_package_max_bytes);
  }
  // The match is exact, so "Attachment" or an empty purpose ends here, and the message quotes the
  // text received.
  return std::unexpected(
      fmt::format("UPLOAD_PURPOSE_INVALID: '{}' is not an upload purpose (attachment or skill_package)", purpose));
}

}  // namespace

// An upload takes several calls that share one FileUploadState: begin sets the rules, append
// passes on chunks, and finish or cancel ends it. The later calls name the upload by uploadId and
// do not repeat the purpose.
void register_file_upload_commands(CommandTable& table) {
  table.add("begin_file_upload", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(uploads, args.state<runtime::FileUploadState>("uploads"));
    OSTREL_TRY(purpose, args.required<std::string>("purpose"));
    OSTREL_TRY(name, args.required<std::string>("name"));
    OSTREL_TRY(size, args.required<std::uint64_t>("size"));
    // The rules come before the begin call, so a wrong purpose or an unresolved folder returns an
    // error without touching the upload state.
    OSTREL_TRY(rules, rules_for(args, purpose));
    return answer(runtime::begin_file_upload_impl(*uploads, rules, name, size));
  });
  table.add("append_file_upload", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(uploads, args.state<runtime::FileUploadState>("uploads"));
    OSTREL_TRY(upload_id, args.required<std::string>("uploadId"));
    OSTREL_TRY(offset, args.required<std::uint64_t>("offset"));
    OSTREL_TRY(data, args.required<std::string>("dataBase64"));
    // The chunk is still base64 text at this point; offset and data go to the body as received.
    return answer(runtime::append_file_upload_impl(*uploads, upload_id, offset, data));
  });
  table.add("finish_file_upload", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(uploads, args.state<runtime::FileUploadState>("uploads"));
    OSTREL_TRY(upload_id, args.required<std::string>("uploadId"));
    return answer(runtime::finish_file_upload_impl(*uploads, upload_id), runtime::picked_chat_file_to_json);
  });
  table.add("cancel_file_upload", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(uploads, args.state<runtime::FileUploadState>("uploads"));
    OSTREL_TRY(upload_id, args.required<std::string>("uploadId"));
    // Cancelling reports no outcome: the answer is null for any uploadId that could be read.
    runtime::cancel_file_upload_impl(*uploads, upload_id);
    return IpcJson(nullptr);
  });
}

}  // namespace ostrel::main
