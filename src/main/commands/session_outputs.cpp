// The outputs drawer's commands: the summary and the list of the session
// outputs index, and the embedded thumbnail of an Office output file.
#include <exception>

#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "runtime/session_outputs/output_thumbnails.hpp"
#include "runtime/session_outputs/outputs_cache.hpp"
#include "runtime/session_images.hpp"

namespace ostrel::main {
namespace {

namespace outputs = runtime::session_outputs;

// A body that throws answers the join text with the exception's own text.
template <class Body>
CommandResult joined(std::string_view failure, Body&& body) {
  // Only what the body throws gets the failure text: a result it returns, error or not, passes
  // through unchanged. A thrown "disk full" under "Failed to join output scan task: " answers
  // "Failed to join output scan task: disk full".
  try {
    return body();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(failure) + error.what());
  } catch (...) {
    // Something thrown that is not a std::exception carries no text to read, so a fixed wording
    // stands in for it.
    return std::unexpected(std::string(failure) + "unknown failure");
  }
}

}  // namespace

void register_session_output_commands(CommandTable& table) {
  table.add("get_session_outputs_summary", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(force, args.optional<bool>("force"));
    return joined("Failed to join output summary task: ", [&]() -> CommandResult {
      // A caller that leaves out `force` gets the same load as one that sends false.
      auto loaded = outputs::load_outputs_summary_index_with_cache_state(force.value_or(false));
      // The loader's own error is returned, not thrown, so it reaches the caller without the join
      // text in front.
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      return infra::write_record(outputs::summarize_outputs(*loaded));
    });
  });
  table.add("list_session_output_files", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(force, args.optional<bool>("force"));
    return joined("Failed to join output scan task: ", [&]() -> CommandResult {
      auto loaded = outputs::load_outputs_index_with_cache_state(force.value_or(false));
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      // Just the index's entries are answered; the rest of what the loader returned stays here.
      return outputs::output_entries_to_json(loaded->index->entries);
    });
  });
  table.add("read_session_output_thumbnail_preview", CommandMode::asynchronous,
            [](const CommandArgs& args) -> CommandResult {
              // Both arguments are read outside `joined`, so a missing one is answered as an
              // argument error and not as a failed thumbnail task.
              OSTREL_TRY(session_id, args.required<std::string>("sessionId"));
              OSTREL_TRY(path, args.required<std::string>("path"));
              return joined("Failed to join output thumbnail task: ", [&]() -> CommandResult {
                auto preview = outputs::read_session_output_thumbnail_preview(session_id, path);
                if (!preview) return std::unexpected(std::move(preview.error()));
                return runtime::local_image_preview_to_json(*preview);
              });
            });
}

}  // namespace ostrel::main
