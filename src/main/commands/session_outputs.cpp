// The outputs drawer's two commands over the session outputs index.
#include <exception>

#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "runtime/session_outputs/outputs_cache.hpp"

namespace ostrel::main {
namespace {

namespace outputs = runtime::session_outputs;

// A body that throws answers the join text with the exception's own text.
template <class Body>
CommandResult joined(std::string_view failure, Body&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(failure) + error.what());
  } catch (...) {
    return std::unexpected(std::string(failure) + "unknown failure");
  }
}

}  // namespace

void register_session_output_commands(CommandTable& table) {
  table.add("get_session_outputs_summary", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(force, args.optional<bool>("force"));
    return joined("Failed to join output summary task: ", [&]() -> CommandResult {
      auto loaded = outputs::load_outputs_summary_index_with_cache_state(force.value_or(false));
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      return infra::write_record(outputs::summarize_outputs(*loaded));
    });
  });
  table.add("list_session_output_files", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(force, args.optional<bool>("force"));
    return joined("Failed to join output scan task: ", [&]() -> CommandResult {
      auto loaded = outputs::load_outputs_index_with_cache_state(force.value_or(false));
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      return outputs::output_entries_to_json(loaded->index->entries);
    });
  });
}

}  // namespace ostrel::main
