/*
 * Keeps a process-wide table of tool lists and merges it into one sorted list on request. A
 * ToolRegistration adds its list under a fresh id when built and erases that id when destroyed; a
 * ToolManager holds no tools itself and reads the table on each call. One mutex guards the table
 * and the id counter.
 */
#include "chat/seams/tool_catalogue.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace ostrel::chat {

namespace {

struct Registrations {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::vector<llm::ToolDefinition>> tools;
};

Registrations& registrations() {
  static Registrations instance;
  return instance;
}

}  // namespace

std::expected<ToolManager, std::string> ToolManager::create(ChatApp&) { return ToolManager{}; }

std::vector<llm::ToolDefinition> ToolManager::get_tool_definitions() const {
  std::vector<llm::ToolDefinition> definitions;
  {
    auto& all = registrations();
    std::lock_guard lock(all.mutex);
    for (const auto& [id, tools] : all.tools) definitions.insert(definitions.end(), tools.begin(), tools.end());
  }
  // Sorted on the private copy, after the lock is released. Being stable, the sort leaves tools of
  // equal name in registration order, since the map is walked by ascending id.
  std::ranges::stable_sort(definitions, {}, &llm::ToolDefinition::name);
  return definitions;
}

ToolRegistration::ToolRegistration(std::vector<llm::ToolDefinition> tools) {
  auto& all = registrations();
  std::lock_guard lock(all.mutex);
  id_ = all.next_id++;
  all.tools.emplace(id_, std::move(tools));
}

ToolRegistration::~ToolRegistration() {
  auto& all = registrations();
  std::lock_guard lock(all.mutex);
  all.tools.erase(id_);
}

}  // namespace ostrel::chat
