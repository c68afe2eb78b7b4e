/*
 * Names the temporary files of transactional writes and deletes them in two ways: through the
 * session's pending entries, or by searching a folder for names of the right form. The second way
 * needs no entry, so it also finds files whose session state is gone. Both depend on the name
 * built here matching the pattern.
 */
#include "tools/files/write/transactional_write_temps.hpp"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "infra/files/confined_folders.hpp"
#include "infra/files/file_walk.hpp"

#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

namespace {

const infra::Regex& temp_file_name_re() {
  // Both anchors make the search cover the whole name: .a.txt.fw_12_0123456789abcdef.tmp matches,
  // the same name without its leading dot does not.
  static const infra::Regex re = infra::Regex::fixed(R"(^\..+\.fw_[0-9]+_[0-9a-f]{16}\.tmp$)");
  return re;
}

bool old_enough(const fs::path& file, std::chrono::milliseconds min_age) {
  if (min_age.count() <= 0) return true;
  std::error_code error;
  const auto modified = fs::last_write_time(file, error);
  // A file whose time cannot be read counts as too young and is kept.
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
  // The map is emptied first, so no entry outlives its file.
  auto pending = std::exchange(session.pending_file_writes, {});
  for (const auto& [id, write] : pending) (void)infra::remove_file(write.temp_path);
  return pending.size();
}

// Names are read before anything is stat'ed: a session folder may hold tens of
// thousands of files, and this runs at every request's start and end.
std::size_t cleanup_session_transactional_write_temps(const fs::path& folder, std::chrono::milliseconds min_age) {
  const auto temps = infra::regular_files_below_named(folder, [](std::string_view name) {
    // The UTF-8 test comes first, so the pattern is run on well-formed names only.
    return !infra::first_utf8_fault(name) && is_transactional_write_temp_file_name(name);
  });
  std::size_t removed = 0;
  for (const fs::path& temp : temps)
    if (old_enough(temp, min_age) && infra::remove_file(temp)) ++removed;
  return removed;
}

}  // namespace ostrel::tools
