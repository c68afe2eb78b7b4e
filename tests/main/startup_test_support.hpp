#pragma once
// Reading the application log back in the start-up tests: structured events
// ("[event] {...}") and free-text lines, in file order.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::test {

struct LogLine {
  std::string level;
  std::string text;                  // after "[ts] [LEVEL] "
  std::optional<infra::Json> event;  // {"event": ..., "fields": {...}} of an event line
  std::string event_name() const { return event ? (*event)["event"].get<std::string>() : std::string(); }
  infra::Json fields() const { return event ? (*event)["fields"] : infra::Json::object(); }
  std::string field(const char* key) const {
    auto f = fields();
    return f.contains(key) && f[key].is_string() ? f[key].get<std::string>() : std::string();
  }
};

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<LogLine> read_log(const std::filesystem::path& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string raw; std::getline(in, raw);) {
    LogLine line;
    auto level_start = raw.find("] [");
    auto level_end = level_start == std::string::npos ? level_start : raw.find("] ", level_start + 3);
    if (level_end == std::string::npos) continue;
    line.level = raw.substr(level_start + 3, level_end - level_start - 3);
    line.text = raw.substr(level_end + 2);
    if (line.text.starts_with("[event] ")) {
      auto parsed = infra::json_parse(line.text.substr(8));
      if (parsed) line.event = std::move(*parsed);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// "event status" for events ("resource.init env_loaded:dev"), the text for free-text lines.
inline std::string summary(const LogLine& line) {
  if (!line.event) return line.text;
  std::string status = line.field("status");
  return status.empty() ? line.event_name() : line.event_name() + " " + status;
}

// The log of an app started in its own home (~/Documents/Ostrel/app.log).
template <class App>
std::vector<LogLine> app_log(const App& app) {
  return read_log(app.home() / "Documents" / "Ostrel" / "app.log");
}

inline std::vector<std::string> summaries(const std::vector<LogLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(summary(line));
  return out;
}

}  // namespace ostrel::test
