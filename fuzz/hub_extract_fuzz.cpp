// Fuzzes extracting a hub package. The input is written as a package file and
// extracted into an install folder; every input must either be refused with
// one line of text, leaving the parent folder empty, or give an install folder
// of plain files and folders with SKILL.md at its top. No working folder may
// stay behind and nothing may appear outside the parent folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hub/hub_skill_extract.hpp"

namespace {

namespace fs = std::filesystem;

void check(bool holds) {
  if (!holds) std::abort();
}

struct Place {
  fs::path root;
  fs::path package;
  fs::path parent;
};

const Place& place() {
  static const Place made = [] {
    char pattern[] = "/tmp/ostrel-hub-fuzz-XXXXXX";
    check(::mkdtemp(pattern) != nullptr);
    Place p{.root = pattern, .package = fs::path(pattern) / "input.zip", .parent = fs::path(pattern) / "hub"};
    fs::create_directories(p.parent);
    return p;
  }();
  return made;
}

std::size_t count_entries(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Place& p = place();
  {
    std::ofstream out(p.package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const fs::path install = p.parent / "demo";
  auto extracted = ostrel::hub::extract_zip_safe(p.package, install, "demo");
  if (extracted) {
    check(!extracted->backup);
    check(fs::is_regular_file(fs::symlink_status(install / "SKILL.md")));
    for (const auto& entry : fs::recursive_directory_iterator(install)) {
      check(!entry.is_symlink());
      check(entry.is_regular_file() || entry.is_directory());
    }
    check(count_entries(p.parent) == 1);
    fs::remove_all(install);
  } else {
    check(!extracted.error().empty() && extracted.error().find('\n') == std::string::npos);
  }
  check(count_entries(p.parent) == 0);
  check(count_entries(p.root) == 2);  // the package and the parent folder
  return 0;
}
