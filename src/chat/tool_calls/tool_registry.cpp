/*
 * Keeps handlers and hooks in two maps under the same names, with the offered definitions in a
 * list beside them. Handlers are found by exact name only, while hooks can also be found ignoring
 * case.
 */
#include "chat/tool_calls/tool_registry.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"

namespace ostrel::chat {

void ToolHandlers::add(llm::ToolDefinition definition, ToolHandler handler, ToolHooks hooks) {
  // The name is read from `definition` by both maps and the search, so the definition may be moved
  // only after them.
  handlers_.insert_or_assign(definition.name, std::move(handler));
  hooks_.insert_or_assign(definition.name, std::move(hooks));
  auto known = std::ranges::find(definitions_, definition.name, &llm::ToolDefinition::name);
  if (known != definitions_.end())
    *known = std::move(definition);
  else
    definitions_.push_back(std::move(definition));
}

void ToolHandlers::insert_or_assign(std::string name, ToolHandler handler, ToolHooks hooks) {
  // The name is copied here because the next line moves it.
  hooks_.insert_or_assign(name, std::move(hooks));
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const ToolHandler* ToolHandlers::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

const ToolHooks* ToolHandlers::hooks(std::string_view name, ToolNameMatch match) const {
  if (auto exact = hooks_.find(name); exact != hooks_.end()) return &exact->second;
  if (match == ToolNameMatch::exact) return nullptr;
  // Of several names differing only in case, the first in byte order wins: with "Read" and "read"
  // registered, "READ" gets the hooks of "Read".
  for (const auto& [registered, hooks] : hooks_)
    if (infra::equals_ignore_ascii_case(registered, name)) return &hooks;
  return nullptr;
}

const ToolHandler* ToolRegistry::find(std::string_view name) const { return handlers ? handlers->find(name) : nullptr; }

const ToolHooks* ToolRegistry::hooks(std::string_view name, ToolNameMatch match) const {
  return handlers ? handlers->hooks(name, match) : nullptr;
}

}  // namespace ostrel::chat
