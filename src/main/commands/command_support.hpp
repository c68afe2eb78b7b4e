#pragma once
// Small helpers shared by the command adapters: the adapters read their
// parameters in declared order and call the one body of each command.
#include <expected>
#include <string>
#include <type_traits>
#include <vector>

#include "infra/text/json.hpp"
#include "shell/ipc_dispatcher.hpp"

namespace ostrel::main {

using shell::CommandArgs;
using shell::CommandMode;
using shell::CommandResult;
using shell::CommandTable;
using infra::IpcJson;

// Binds `var` to the value of an expected, or returns its error from the adapter.
#define OSTREL_TRY(var, expr)                                       \
  auto var##_result = (expr);                                       \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto& var = *var##_result

inline IpcJson to_ipc(const infra::Json& value) { return IpcJson(value); }
inline infra::Json from_ipc(const IpcJson& value) { return infra::Json(value); }

// Passes a body's answer on, keeping its error text unchanged; a body
// without a result answers null.
template <class T>
CommandResult answer(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return IpcJson(nullptr);
  } else {
    return IpcJson(std::move(*result));
  }
}

// The same, writing the body's value with `to_json`.
template <class T, class ToJson>
CommandResult answer(std::expected<T, std::string> result, ToJson&& to_json) {
  if (!result) return std::unexpected(std::move(result.error()));
  return IpcJson(to_json(*result));
}

// A list written element by element.
template <class T, class ToJson>
IpcJson json_array(const std::vector<T>& items, ToJson&& to_json) {
  IpcJson array = IpcJson::array();
  for (const auto& item : items) array.push_back(IpcJson(to_json(item)));
  return array;
}

}  // namespace ostrel::main
