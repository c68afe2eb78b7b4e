#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "memory/global_rules.hpp"
#include "memory/memory_state.hpp"

namespace ostrel::main {

namespace {

CommandResult memory_overview(const CommandArgs& args) {
  OSTREL_TRY(language, args.optional<std::string>("uiLanguage"));
  return answer(memory::sidebar_memory_overview(language),
                [](const memory::SidebarMemoryListResponse& response) { return infra::write_json(response); });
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
}

}  // namespace ostrel::main
