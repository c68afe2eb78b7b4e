#include "chat/scheduler/scheduler_runs.hpp"

#include <algorithm>
#include <filesystem>

#include "chat/scheduler/scheduler_tasks.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;
using infra::Json;

bool is_id_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Each character that is not an ASCII letter, digit or "-" becomes one "_"
// (a multi-byte character too).
std::string underscore_foreign_chars(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_id_char(c)) {
      out += static_cast<char>(c);
      continue;
    }
    out += '_';
    if (c >= 0xC0)
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string run_file_name(std::string_view run_id) {
  std::string name = underscore_foreign_chars(infra::trim_whitespace(run_id));
  return (name.empty() ? std::string("run") : name) + ".json";
}

std::optional<Json> read_json_file(const fs::path& path) {
  auto text = infra::read_file_to_string(path);
  if (!text) return std::nullopt;
  return infra::json_parse(*text);
}

bool task_list_has(std::string_view task_id) {
  auto tasks = read_scheduler_tasks();  // a file that cannot be read lists no task
  return tasks && std::ranges::any_of(*tasks, [&](const SchedulerTask& task) { return task.id == task_id; });
}

bool text_member_is(const Json& record, const char* key, std::string_view expected) {
  return record.contains(key) && record[key].is_string() && record[key].get<std::string>() == expected;
}

}  // namespace

std::expected<bool, std::string> scheduled_run_execution_context_is_valid(ChatApp&, std::string_view task_id,
                                                                          std::string_view run_id,
                                                                          std::string_view session_id) {
  auto folder = scheduler_dir();
  if (!folder) return false;  // no folder, no task list
  if (!task_list_has(task_id)) return false;
  if (session_id != "scheduled::" + std::string(task_id)) return false;

  fs::path run_file = *folder / "runs";
  if (auto task_folder = sanitize_task_id(task_id); !task_folder.empty()) run_file /= task_folder;
  auto record = read_json_file(run_file / run_file_name(run_id));
  if (!record || !record->is_object()) return false;
  if (!text_member_is(*record, "task_id", task_id) || !text_member_is(*record, "run_id", run_id)) return false;
  if (record->contains("finished_at") && !(*record)["finished_at"].is_null()) return false;
  return text_member_is(*record, "status", "queued") || text_member_is(*record, "status", "running");
}

}  // namespace ostrel::chat
