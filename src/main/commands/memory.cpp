#include "infra/records/record.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "memory/global_rules.hpp"

namespace ostrel::main {

void register_memory_commands(CommandTable& table) {
  table.add("sidebar_save_global_rules", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(content, args.required<std::string>("content"));
    OSTREL_TRY(language, args.optional<std::string>("uiLanguage"));
    return answer(memory::save_global_rules_with_language(content, language),
                  [](const memory::GlobalRulesDocument& document) { return infra::write_json(document); });
  });
}

}  // namespace ostrel::main
