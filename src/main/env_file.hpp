#pragma once
// `.env` files: assignments read line by line and applied to the process
// environment at once, each replacing any earlier value. Only used before any
// thread starts and before the environment map is captured.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::main {

struct EnvAssignmentSink {
  // The current value of a variable, for substitutions.
  std::function<std::optional<std::string>(const std::string&)> lookup;
  // Applies one assignment; later lookups must see it.
  std::function<void(const std::string& key, const std::string& value)> assign;
};

// Parses `text` and applies each assignment in order. Stops at the first
// malformed line ("line 3, position 7: ..."), keeping what was applied before.
std::expected<void, std::string> apply_env_text(std::string_view text, const EnvAssignmentSink& sink);

// Reads `path` and applies it to the real process environment (setenv). On any
// failure logs "resource.init" WARN with status "env_skip:<label>" and answers false.
bool try_load_env_file(const std::filesystem::path& path, std::string_view label);

}  // namespace ostrel::main
