#include "tools/files/write/transactional_write_temps.hpp"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

namespace {

const infra::Regex& temp_file_name_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(^\..+\.fw_[0-9]+_[0-9a-f]{16}\.tmp$)");
  return re;
}

bool old_enough(const fs::path& file, std::chrono::milliseconds min_age) {
  if (min_age.count() <= 0) return true;
  std::error_code error;
  const auto modified = fs::last_write_time(file, error);
  if (error) return false;
  return fs::file_time_type::clock::now() - modified >= min_age;
}

}  // namespace

bool is_transactional_write_temp_file_name(std::string_view file_name) {
  return temp_file_name_re().search(file_name);
}

fs::path transactional_write_temp_path(const fs::path& target, std::string_view write_id) {
  std::string name = target.filename().string();
  if (name.empty() || infra::first_utf8_fault(name)) name = "output";
  return target.parent_path() / ("." + name + "." + std::string(write_id) + ".tmp");
}

std::size_t cleanup_pending_file_writes(runtime::ToolSessionState& session) {
  auto pending = std::exchange(session.pending_file_writes, {});
  for (const auto& [id, write] : pending) ::unlink(write.temp_path.c_str());
  return pending.size();
}

std::size_t cleanup_session_transactional_write_temps(const fs::path& folder, std::chrono::milliseconds min_age) {
  std::error_code error;
  (void)fs::status(folder, error);
  if (error) return 0;
  std::size_t removed = 0;
  std::vector<fs::path> folders{folder};
  while (!folders.empty()) {
    const fs::path current = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(current, error);
    if (error) continue;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      const auto kind = it->symlink_status(error).type();
      if (error) continue;
      if (kind == fs::file_type::directory) {
        folders.push_back(it->path());
        continue;
      }
      if (kind != fs::file_type::regular) continue;
      const std::string name = it->path().filename().string();
      if (infra::first_utf8_fault(name) || !is_transactional_write_temp_file_name(name)) continue;
      if (old_enough(it->path(), min_age) && ::unlink(it->path().c_str()) == 0) ++removed;
    }
  }
  return removed;
}

}  // namespace ostrel::tools
