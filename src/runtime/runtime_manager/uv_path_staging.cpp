/*
 * Hands uv file names in one private folder: `alloc` and `stage` both go through `ensure_created`,
 * which makes the folder once and records it in `path_`, the field the destructor reads to learn
 * whether there is anything to remove.
 */
#include "runtime/runtime_manager/uv_path_staging.hpp"

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// A version 4 UUID without its hyphens.
std::string simple_uuid() {
  std::string id = infra::uuid_v4();
  std::erase(id, '-');
  return id;
}

}  // namespace

bool path_has_spaces(const fs::path& path) { return infra::path_text(path).find(' ') != std::string::npos; }

UvStagingDir::UvStagingDir() : name_("ostrel-uv-" + simple_uuid()) {}

UvStagingDir::~UvStagingDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error code overload keeps a file system error during removal from throwing out of the
  // destructor.
  fs::remove_all(path_, ec);
}

std::expected<fs::path, std::string> UvStagingDir::ensure_created() {
  if (!path_.empty()) return path_;
  auto base = infra::user_temp_dir();
  if (!base) return std::unexpected(base.error());
  auto made = infra::ensure_private_dir(*base / name_);
  if (!made) return std::unexpected(made.error());
  // Set only once the folder exists, so a failed attempt leaves `path_` empty and the next call
  // tries again under the same name.
  path_ = *made;
  return path_;
}

std::expected<fs::path, std::string> UvStagingDir::alloc(std::string_view suffix) {
  auto dir = ensure_created();
  if (!dir) return dir;
  return *dir / (simple_uuid() + std::string(suffix));
}

std::expected<fs::path, std::string> UvStagingDir::stage(const fs::path& path) {
  if (!path_has_spaces(path)) return path;
  std::string extension = path.extension().native();
  // `extension()` includes the dot: "my data.txt" gives ".txt", cut to "txt" here.
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !infra::is_valid_utf8(extension)) extension = "tmp";
  auto dir = ensure_created();
  if (!dir) return dir;
  const fs::path copy = *dir / (simple_uuid() + "." + extension);
  std::error_code ec;
  // What uv writes to the copy does not reach the original.
  fs::copy_file(path, copy, ec);
  if (ec) return std::unexpected(fmt::format("Failed to stage {} for uv: {}", infra::path_text(path), ec.message()));
  return copy;
}

}  // namespace ostrel::runtime
