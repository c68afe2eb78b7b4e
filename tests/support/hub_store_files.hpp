#pragma once
// Hub store files for fixtures: an entry with every key the store requires,
// and the whole file's text.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace ostrel::test {

inline nlohmann::ordered_json hub_store_entry(const std::string& name, const std::filesystem::path& install_dir,
                                              bool enabled = true, const std::string& id = "") {
  return {{"id", id.empty() ? "hub-" + name : id},
          {"name", name},
          {"intro", "The " + name + " skill"},
          {"source", "official"},
          {"remote_status", "published"},
          {"enabled", enabled},
          {"install_dir", install_dir.string()},
          {"installed_at", "2026-01-02T03:04:05+00:00"},
          {"updated_at", "2026-01-02T03:04:05+00:00"}};
}

// {"entries": {<name>: <entry>...}, "updated_at": ...} of the given entries.
inline std::string hub_store_text(const nlohmann::ordered_json& entries) {
  return nlohmann::ordered_json{{"entries", entries}, {"updated_at", "2026-01-02T03:04:05+00:00"}}.dump(2);
}

}  // namespace ostrel::test
