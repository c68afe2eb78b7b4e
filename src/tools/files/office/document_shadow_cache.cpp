/*
 * Derives cache file names from a document's path, size, time and type, so a changed size or time
 * leads to a new entry.
 */
#include "tools/files/office/document_shadow_cache.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

std::string shadow_cache_key(const fs::path& path, std::uint64_t size, std::uint64_t mtime_ms, std::string_view type) {
  // The path is sanitized because file names may hold bytes that are not UTF-8.
  return infra::fnv1a64_hex(fmt::format("{}#{}#{}#{}", infra::utf8_sanitize(path.native()), size, mtime_ms, type));
}

std::expected<fs::path, std::string> shadow_cache_dir() {
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  fs::path dir = *cache / "document_text" / "shadow";
  return infra::ensure_dir(dir);
}

std::pair<fs::path, fs::path> shadow_cache_paths(const fs::path& dir, std::string_view key) {
  // Both names share the key, so either file can be found from it.
  return {dir / fmt::format("{}.shadow.txt", key), dir / fmt::format("{}.shadow.meta.json", key)};
}

}  // namespace ostrel::tools
