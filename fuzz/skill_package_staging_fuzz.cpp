// Fuzzes staging a skill package from outside. The input is written as a
// package file and staged; every input must either be refused with one line
// of text and no staging folder left, or give a skill folder inside its own
// staging folder. Nothing may appear outside the staging folders: the
// package's own folder keeps only the package.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/files/user_data_paths.hpp"
#include "skills/skill_manager.hpp"

namespace {

namespace fs = std::filesystem;

void check(bool holds) {
  if (!holds) std::abort();
}

struct Place {
  fs::path home;
  fs::path packages;
  fs::path temp;
};

const Place& place() {
  static const Place made = [] {
    char pattern[] = "/tmp/ostrel-fuzz-XXXXXX";
    check(::mkdtemp(pattern) != nullptr);
    Place p{.home = pattern, .packages = fs::path(pattern) / "packages", .temp = {}};
    ostrel::infra::set_environment_value("HOME", p.home.string());
    fs::create_directories(p.packages);
    auto temp = ostrel::infra::app_temp_dir();
    check(temp.has_value());
    p.temp = *temp;
    return p;
  }();
  return made;
}

bool only_entry_is(const fs::path& folder, const fs::path& name) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != name) return false;
    ++count;
  }
  return count <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Place& p = place();
  const fs::path package = p.packages / "input.skill";
  {
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto staged = ostrel::skills::SkillManager::stage_skill_package(package, "fuzz");
  if (staged) {
    check(staged->skill_dir == staged->staging_dir / "skill");
    check(staged->staging_dir.parent_path() == p.temp);
    for (const auto& entry : fs::recursive_directory_iterator(staged->skill_dir)) {
      check(entry.is_regular_file() || entry.is_directory());
      check(!entry.is_symlink());
    }
    ostrel::skills::remove_dir_quietly(staged->staging_dir);
  } else {
    check(!staged.error().empty() && staged.error().find('\n') == std::string::npos);
  }
  check(fs::is_empty(p.temp));
  check(only_entry_is(p.packages, "input.skill"));
  return 0;
}
