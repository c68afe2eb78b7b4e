#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "memory/global_rules.hpp"
#include "memory/memory_backend_control.hpp"
#include "memory/memory_rebuild.hpp"
#include "memory/memory_state.hpp"

namespace ostrel::main {

namespace {

CommandResult memory_overview(const CommandArgs& args) {
  OSTREL_TRY(language, args.optional<std::string>("uiLanguage"));
  return answer(memory::sidebar_memory_overview(language),
                [](const memory::SidebarMemoryListResponse& response) { return infra::write_json(response); });
}

CommandResult memory_status(std::expected<memory::SidebarSemanticMemoryStatus, std::string> status) {
  return answer(std::move(status),
                [](const memory::SidebarSemanticMemoryStatus& value) { return infra::write_json(value); });
}

}  // namespace

void register_memory_commands(CommandTable& table) {
  table.add("sidebar_get_memory_overview", CommandMode::synchronous, memory_overview);
  table.add("sidebar_list_memory_items", CommandMode::synchronous, memory_overview);
  table.add("sidebar_save_global_rules", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(content, args.required<std::string>("content"));
    OSTREL_TRY(language, args.optional<std::string>("uiLanguage"));
    return answer(memory::save_global_rules_with_language(content, language),
                  [](const memory::GlobalRulesDocument& document) { return infra::write_json(document); });
  });
  table.add("sidebar_set_semantic_memory_enabled", CommandMode::asynchronous,
            [](const CommandArgs& args) -> CommandResult {
              OSTREL_TRY(enabled, args.required<bool>("enabled"));
              return memory_status(enabled ? memory::enable_semantic_memory_backend()
                                           : memory::disable_semantic_memory_backend());
            });
  table.add("sidebar_clear_semantic_memory", CommandMode::synchronous,
            [](const CommandArgs&) { return memory_status(memory::clear_semantic_memory()); });
  table.add("sidebar_rebuild_semantic_memory", CommandMode::asynchronous, [](const CommandArgs& args) {
    return memory_status(memory::sidebar_rebuild_semantic_memory(args.stop_token()));
  });
}

}  // namespace ostrel::main
