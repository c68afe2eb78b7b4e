#include "chat/chat_manager.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "main/document_preview_sheet.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"
#include "shell/document_preview/preview_windows.hpp"
#include "shell/document_preview/remote_preview.hpp"

namespace ostrel::main {
namespace {

// `inBrowser`: the page runs in a browser and opens the preview in a tab of its own.
shell::PreviewTarget preview_target(const std::optional<bool>& in_browser) {
  return in_browser.value_or(false) ? shell::PreviewTarget::browser_tab : shell::PreviewTarget::window;
}

}  // namespace

void register_document_preview_commands(CommandTable& table) {
  // Previews a local file in a window of its own, or hands it to the default application.
  table.add("open_document_preview", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(manager, args.state<chat::ChatManager>("chatManager"));
    OSTREL_TRY(path, args.required<std::string>("path"));
    OSTREL_TRY(base_dir, args.optional<std::string>("baseDir"));
    OSTREL_TRY(base_dirs, args.optional<std::vector<std::string>>("baseDirs"));
    OSTREL_TRY(base_refs, args.optional<std::vector<std::string>>("baseRefs"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    OSTREL_TRY(in_browser, args.optional<bool>("inBrowser"));
    runtime::LocalPathBases bases{std::move(base_dir), base_dirs.value_or(std::vector<std::string>{}),
                                  base_refs.value_or(std::vector<std::string>{})};
    return answer(shell::open_document_preview_impl(*state, *manager->sessions, args.app(), path, bases, session_id,
                                                    preview_target(in_browser)),
                  shell::open_result_to_json);
  });
  // Downloads a document from an allowed preview host and shows it in a preview window.
  table.add("open_remote_document_preview", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(url, args.required<std::string>("url"));
    OSTREL_TRY(file_name, args.optional<std::string>("fileName"));
    OSTREL_TRY(format, args.optional<std::string>("format"));
    OSTREL_TRY(ui_language, args.optional<std::string>("uiLanguage"));
    OSTREL_TRY(hide, args.optional<bool>("hideSourceAction"));
    OSTREL_TRY(in_browser, args.optional<bool>("inBrowser"));
    shell::RemotePreviewRequest request{std::move(url), std::move(file_name), std::move(format),
                                        std::move(ui_language), hide.value_or(false), preview_target(in_browser)};
    return answer(shell::open_remote_document_preview_impl(args.app(), *state, request), shell::open_result_to_json);
  });
  // The preview page's descriptor of its document, read on the main thread.
  table.add("get_document_preview_descriptor", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(document_id, args.required<std::string>("documentId"));
    return answer(shell::get_document_preview_descriptor_impl(*state, document_id), shell::descriptor_to_json);
  });
  // One sheet of a spreadsheet preview laid out for the page's grid, read off the main thread.
  table.add("get_document_preview_sheet", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(document_id, args.required<std::string>("documentId"));
    OSTREL_TRY(sheet, args.required<std::int64_t>("sheet"));
    return answer(get_document_preview_sheet_impl(*state, document_id, sheet), tools::sheet_grid_to_json);
  });
  // Opens a local preview's file with its default application; answers null.
  table.add("open_preview_source_document", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<shell::DocumentPreviewState>("state"));
    OSTREL_TRY(document_id, args.required<std::string>("documentId"));
    return answer(shell::open_preview_source_document_impl(*state, *args.app().desktop, document_id));
  });
}

}  // namespace ostrel::main
