#include "main/mcp_seed.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/log/log.hpp"
#include "infra/files/user_data_paths.hpp"
#include "main/startup_env.hpp"

namespace ostrel::main {
namespace fs = std::filesystem;
namespace {

struct SeedCandidate {
  fs::path path;
  std::string_view label;
};

std::vector<SeedCandidate> seed_candidates() {
  std::vector<SeedCandidate> candidates;
  if (auto source_dir = development_source_dir()) {
    candidates.push_back({*source_dir / ".." / "mcp" / ".state" / "servers.json", "dev"});
  }
  if (auto resources = infra::resource_dir()) {
    candidates.push_back({*resources / "mcp" / ".state" / "servers.json", "bundled"});
  }
  return candidates;
}

void log_seed(std::string_view level, std::string_view status) {
  infra::log_event(level, "resource.init", infra::Json{{"status", status}, {"service", "mcp"}});
}

// The contents and the owner's permission bits of `from` (the copy is the
// user's alone), written to `to` through a temporary file, so an interrupted
// copy never leaves a partial list that a later start would keep as the
// user's own.
std::expected<void, std::string> copy_seed(const fs::path& from, const fs::path& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  auto bytes = infra::read_file_to_string(from);
  if (!bytes) return std::unexpected(bytes.error());
  auto mode = static_cast<fs::perms>(info.st_mode) & fs::perms::owner_all;
  return infra::write_file_atomic(to, *bytes, mode);
}

}  // namespace

std::expected<void, std::string> seed_mcp_state_if_missing(const fs::path& mcp_dir) {
  fs::path target = mcp_dir / ".state" / "servers.json";
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    log_seed("INFO", "mcp_seed_skip:existing");
    return {};
  }
  for (const auto& candidate : seed_candidates()) {
    if (!infra::is_existing_file(candidate.path)) continue;
    if (auto made = infra::ensure_dir(target.parent_path()); !made) return std::unexpected(made.error());
    if (auto copied = copy_seed(candidate.path, target); !copied) {
      return std::unexpected(fmt::format("Failed to seed MCP state from '{}' to '{}': {}", candidate.path.string(),
                                         target.string(), copied.error()));
    }
    log_seed("INFO", fmt::format("mcp_seeded:{}", candidate.label));
    return {};
  }
  log_seed("WARN", "mcp_seed_missing");
  return {};
}

}  // namespace ostrel::main
