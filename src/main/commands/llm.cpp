#include <string>

#include "llm/custom_endpoint_models.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

void register_llm_commands(CommandTable& table) {
  // Waits on a network endpoint: runs on a task of its own.
  table.add("fetch_custom_llm_models", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(base_url, args.required<std::string>("baseUrl"));
    OSTREL_TRY(api_key, args.required<std::string>("apiKey"));
    return answer(llm::fetch_custom_llm_models(base_url, api_key, args.stop_token()),
                  [](const std::vector<llm::LlmModelEntry>& models) {
                    infra::OrderedJson list = infra::OrderedJson::array();
                    for (const auto& model : models) list.push_back(llm::llm_model_entry_to_json(model));
                    return list;
                  });
  });
}

}  // namespace ostrel::main
