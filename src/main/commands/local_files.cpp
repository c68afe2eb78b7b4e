#include <optional>
#include <string>
#include <vector>

#include "chat/chat_manager.hpp"
#include "main/commands/command_records.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "runtime/file_pickers.hpp"
#include "runtime/folder_mounts.hpp"
#include "runtime/local_file_commands.hpp"
#include "runtime/session_images.hpp"
#include "runtime/session_record_json.hpp"

namespace ostrel::main {
namespace {

// The inputs shared by the four commands that act on a local file the
// interface names, in their parameter order: state, path, baseDir, baseDirs,
// baseRefs, sessionId (then the application handle, always available).
struct LocalFileInputs {
  std::shared_ptr<runtime::SessionStore> sessions;
  std::string path;
  runtime::LocalPathBases bases;
  std::optional<std::string> session_id;
};

std::expected<LocalFileInputs, std::string> take_local_file_inputs(const CommandArgs& args) {
  OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
  OSTREL_TRY(path, args.required<std::string>("path"));
  OSTREL_TRY(base_dir, args.optional<std::string>("baseDir"));
  OSTREL_TRY(base_dirs, args.optional<std::vector<std::string>>("baseDirs"));
  OSTREL_TRY(base_refs, args.optional<std::vector<std::string>>("baseRefs"));
  OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
  return LocalFileInputs{manager->sessions, std::move(path),
                         runtime::LocalPathBases{std::move(base_dir), base_dirs.value_or(std::vector<std::string>{}),
                                                 base_refs.value_or(std::vector<std::string>{})},
                         std::move(session_id)};
}

void register_file_commands(CommandTable& table) {
  table.add("read_file_content", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(in, take_local_file_inputs(args));
    return answer(runtime::read_file_content_impl(*in.sessions, in.path, in.bases, in.session_id));
  });
  table.add("read_local_image_preview", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(in, take_local_file_inputs(args));
    return answer(runtime::read_local_image_preview_impl(*in.sessions, in.path, in.bases, in.session_id),
                  runtime::local_image_preview_to_json);
  });
  table.add("open_file_in_default_app", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(in, take_local_file_inputs(args));
    return answer(runtime::open_file_in_default_app_impl(*in.sessions, *args.app().desktop, in.path, in.bases,
                                                         in.session_id));
  });
  table.add("reveal_path_in_file_manager", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(in, take_local_file_inputs(args));
    return answer(runtime::reveal_path_in_file_manager_impl(*in.sessions, *args.app().desktop, in.path, in.bases,
                                                            in.session_id));
  });
  table.add("open_workspace_folder", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    return answer(runtime::open_workspace_folder_impl(*manager->sessions, *args.app().desktop, session_id));
  });
}

void register_image_commands(CommandTable& table) {
  table.add("get_session_image_assets", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
    auto assets = runtime::get_session_image_assets_impl(*manager->sessions, session_id);
    if (!assets) return std::unexpected(std::move(assets.error()));
    return json_array(*assets, runtime::image_asset_to_json);
  });
  table.add("save_pasted_images", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
    OSTREL_TRY(session_id, args.optional<std::string>("sessionId"));
    OSTREL_TRY(images, args.required<std::vector<PastedImageArgument>>("images"));
    std::vector<runtime::PastedImageInput> inputs;
    inputs.reserve(images.size());
    for (auto& image : images) inputs.push_back(std::move(image.image));
    return answer(runtime::save_pasted_images_impl(*manager->sessions, session_id, inputs),
                  [](const std::vector<runtime::SavedPastedImage>& saved) {
                    return json_array(saved, runtime::saved_pasted_image_to_json);
                  });
  });
}

// The pickers wait on the user, each on a task of its own; closing the
// application stops the wait.
void register_picker_commands(CommandTable& table) {
  table.add("pick_chat_files", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    return answer(runtime::pick_chat_files_impl(*args.app().desktop, args.stop_token()),
                  [](const std::vector<runtime::PickedChatFile>& files) {
                    return json_array(files, runtime::picked_chat_file_to_json);
                  });
  });
  table.add("pick_chat_folders", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    return answer(runtime::pick_chat_folders_impl(*args.app().desktop, args.stop_token()),
                  [](const std::vector<runtime::PickedChatFolder>& folders) {
                    return json_array(folders, runtime::picked_chat_folder_to_json);
                  });
  });
  table.add("pick_skill_package", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    return answer(runtime::pick_skill_package_impl(*args.app().desktop, args.stop_token()),
                  [](const std::optional<runtime::PickedChatFile>& file) {
                    return infra::json_or_null(file, runtime::picked_chat_file_to_json);
                  });
  });
  table.add("pick_and_add_session_folder_mounts", CommandMode::asynchronous,
            [](const CommandArgs& args) -> CommandResult {
              OSTREL_TRY(manager, args.state<chat::ChatManager>("state"));
              OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
              return answer(runtime::pick_and_add_session_folder_mounts_impl(*manager->sessions, *args.app().desktop,
                                                                             session_id, args.stop_token()),
                            runtime::folder_mount_views_to_json);
            });
}

}  // namespace

void register_local_file_commands(CommandTable& table) {
  register_file_commands(table);
  register_image_commands(table);
  register_picker_commands(table);
}

}  // namespace ostrel::main
