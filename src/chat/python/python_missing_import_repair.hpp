#pragma once
// One repair of a run in the shared system runtime that failed on a missing
// import: the import its error output names, the package the alias registry
// gives for it, the user's approval (always asked through the gate, never
// granted silently: the package comes from the network on a script's word),
// the install into the shared runtime, and the interpreter to run again.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"
#include "tools/python/python_probe.hpp"

namespace ostrel::chat {

struct MissingImportRepairInput {
  ChatApp& app;
  ChatManager& manager;
  std::string_view session_id;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::filesystem::path workspace;
  std::string_view runtime_env_kind;
  std::string_view stderr_full;
  const tools::PythonProbe& probe;  // only its version label is kept
};

struct MissingImportRepair {
  tools::PythonProbe probe;  // the shared runtime's interpreter
  infra::Json record;        // {"status":"applied","mode":"missing_import_repair",...}
};

// Nothing to repair (none), the refusal payload, or the repair made.
using MissingImportRepairOutcome = std::variant<std::monostate, infra::Json, MissingImportRepair>;

std::expected<MissingImportRepairOutcome, std::string> maybe_repair_missing_import(const MissingImportRepairInput& input);

}  // namespace ostrel::chat
