#include "infra/files/beside_target_temps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"

namespace ostrel::infra {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t random_bytes_in_name = 6;
constexpr std::string_view marker = ".tmp-";
constexpr const char* registry_name = "beside-target-temps.jsonl";
// The registry's own replacement at the sweep, beside it under a fixed name.
constexpr const char* registry_replacement_name = ".beside-target-temps.jsonl.new";

// How many (registry file, folder) pairs are remembered as written down. A
// folder is written down again once forgotten (the sweep reads each once), so
// a long run that writes in a new folder for every tool result keeps only
// these in memory.
constexpr std::size_t noted_kept = 64;

struct Registry {
  std::mutex mutex;
  // (registry file, folder) pairs this process wrote down lately, the latest last.
  std::deque<std::pair<std::string, std::string>> noted;
  // Temporaries of this process that are being written.
  std::multiset<std::string> live;
};

// Remembers the pair as just written down; false when it was remembered already.
bool remember_noted(Registry& r, std::pair<std::string, std::string> pair) {
  if (auto at = std::find(r.noted.begin(), r.noted.end(), pair); at != r.noted.end()) {
    std::rotate(at, at + 1, r.noted.end());
    return false;
  }
  if (r.noted.size() == noted_kept) r.noted.pop_front();
  r.noted.push_back(std::move(pair));
  return true;
}

Registry& registry() {
  static auto* instance = new Registry;  // never destroyed: writers may run at exit
  return *instance;
}

std::optional<fs::path> registry_path() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / registry_name;
}

std::string folder_of(int folder_fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder_fd);
  std::error_code ec;
  fs::path folder = fs::read_symlink(link, ec);
  return ec ? std::string() : folder.string();
}

std::string folder_of(const fs::path& target) {
  std::error_code ec;
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  fs::path folder = fs::weakly_canonical(fs::absolute(parent, ec), ec);
  return ec ? parent.lexically_normal().string() : folder.string();
}

void append_line(const fs::path& file, const std::string& folder) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string line = json_dump(Json{{"folder", folder}});
  line += '\n';
  UniqueFd out(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!out) return;
  ssize_t written = ::write(out.get(), line.data(), line.size());
  (void)written;
}

// Writes `folder` down (once per process) and marks `live_key` as being written.
void note_live(const std::string& folder, const std::string& live_key) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.live.insert(live_key);
  if (folder.empty()) return;
  auto file = registry_path();
  if (!file) return;
  if (remember_noted(r, {file->string(), folder})) append_line(*file, folder);
}

std::set<std::string> registered_folders(const fs::path& file) {
  std::set<std::string> folders;
  auto text = read_file_bytes(file);
  if (!text) return folders;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // A line torn by a kill names nothing.
    const auto entry = json_parse(line);
    if (entry && entry->is_object() && entry->contains("folder") && (*entry)["folder"].is_string())
      folders.insert((*entry)["folder"].get<std::string>());
  }
  return folders;
}

}  // namespace

std::string beside_target_temp_name(std::string_view target_name) {
  const std::string suffix = random_bytes(random_bytes_in_name);
  return fmt::format(".{}{}{}", target_name, marker,
                     hex_lower(reinterpret_cast<const std::uint8_t*>(suffix.data()), suffix.size()));
}

bool is_beside_target_temp_name(std::string_view file_name, std::string_view target_name) {
  if (file_name.size() < 1 + marker.size() + 2 * random_bytes_in_name || file_name.front() != '.') return false;
  const std::string_view digits = file_name.substr(file_name.size() - 2 * random_bytes_in_name);
  if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  const std::string_view rest = file_name.substr(1, file_name.size() - 1 - digits.size());
  if (!rest.ends_with(marker)) return false;
  const std::string_view target = rest.substr(0, rest.size() - marker.size());
  return target_name.empty() ? !target.empty() : target == target_name;
}

BesideTargetTemp::BesideTargetTemp(const fs::path& target)
    : name_(beside_target_temp_name(target.filename().string())) {
  const std::string folder = folder_of(target);
  path_ = target.parent_path() / name_;
  live_key_ = (folder.empty() ? path_ : fs::path(folder) / name_).string();
  note_live(folder, live_key_);
}

BesideTargetTemp::BesideTargetTemp(int folder_fd, std::string_view target_name)
    : name_(beside_target_temp_name(target_name)) {
  const std::string folder = folder_of(folder_fd);
  path_ = folder.empty() ? fs::path(name_) : fs::path(folder) / name_;
  live_key_ = path_.string();
  note_live(folder, live_key_);
}

BesideTargetTemp::~BesideTargetTemp() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.live.find(live_key_); it != r.live.end()) r.live.erase(it);
}

void remove_beside_target_temps() {
  auto file = registry_path();
  if (!file) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const std::string& folder : registered_folders(*file)) {
    // Listed and emptied through the folder's descriptor, opened beneath its
    // session folder when it lies in one: a link planted for a folder that
    // leads out empties nothing.
    auto opened = open_for_reading(folder, O_RDONLY | O_DIRECTORY);
    if (!opened) continue;
    DIR* listing = ::fdopendir(opened->get());
    if (!listing) continue;
    opened->release();
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (!is_beside_target_temp_name(name)) continue;
      struct stat info {};
      if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        continue;
      if (r.live.contains((fs::path(folder) / name).string())) continue;
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
  }
  // What stays named: the folders this process wrote in lately and those of
  // its temporaries still being written.
  std::set<std::string> staying;
  for (const auto& [registry_file, folder] : r.noted)
    if (registry_file == file->string()) staying.insert(folder);
  for (const std::string& temp : r.live)
    if (auto folder = fs::path(temp).parent_path(); folder.is_absolute()) staying.insert(folder.string());
  std::string kept;
  for (const std::string& folder : staying) kept += json_dump(Json{{"folder", folder}}) + "\n";
  const fs::path replacement = file->parent_path() / registry_replacement_name;
  std::error_code ec;
  if (kept.empty()) {
    fs::remove(*file, ec);
  } else {
    UniqueFd out(::open(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out) return;
    if (::write(out.get(), kept.data(), kept.size()) != static_cast<ssize_t>(kept.size())) return;
    out.reset();
    fs::rename(replacement, *file, ec);
  }
  fs::remove(replacement, ec);
}

}  // namespace ostrel::infra
