#pragma once
// The process environment, read once at start into a guarded map. Every later
// setting is read from here; nothing calls setenv after the capture.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

// Copies environ into the map. Call after the .env files are applied and
// before any thread starts; later calls replace the map.
void capture_process_environment();

std::optional<std::string> environment_value(std::string_view name);

// The whole map, for building child-process environments.
std::map<std::string, std::string> environment_snapshot();

// Test hooks: change the captured map without touching the real environment.
void set_environment_value(std::string_view name, std::string_view value);
void unset_environment_value(std::string_view name);

}  // namespace ostrel::infra
