/*
 * Makes a private folder tree and points environment variables into it. Variable changes go
 * through `set_env` and `unset_env`, which record in `saved_` what a name held before; the
 * destructor replays those records, then deletes the tree.
 */
#include "support/temp_home.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "infra/config/environment.hpp"

namespace ostrel::test {
namespace fs = std::filesystem;

fs::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(pattern);
}

TempHome::TempHome() : root_(make_temp_dir()) {
  fs::create_directories(runtime_dir());
  // The umask decides the mode of a created folder; a runtime folder has to be open to its owner
  // alone, so the mode is replaced with 0700.
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
  set_env("HOME", root_.string());
  set_env("XDG_DATA_HOME", data_home().string());
  set_env("XDG_RUNTIME_DIR", runtime_dir().string());
}

TempHome::~TempHome() {
  for (auto& [name, value] : saved_) {
    if (value) infra::set_environment_value(name, *value);
    else infra::unset_environment_value(name);
  }
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the iterator steps into the folder. Symlinks are left out because
    // the change would follow them to a target outside this tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

void TempHome::set_env(const std::string& name, const std::string& value) {
  // Recorded on the first change only: after setting a name twice, the value from before the first
  // call is still the one restored.
  if (!saved_.contains(name)) saved_[name] = infra::environment_value(name);
  infra::set_environment_value(name, value);
}

void TempHome::unset_env(const std::string& name) {
  if (!saved_.contains(name)) saved_[name] = infra::environment_value(name);
  infra::unset_environment_value(name);
}

void TempHome::without_proxies() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unset_env(name);
}

}  // namespace ostrel::test
