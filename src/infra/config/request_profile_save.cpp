// Writing the request profile file: atomically, one save at a time, and never
// an older document over a newer one.
#include <cstdio>

#include "infra/files/atomic_file.hpp"
#include "infra/config/request_profile.hpp"
#include "infra/files/snapshot_file_writer.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {
namespace {

SnapshotFileWriter& request_profile_writer() {
  static auto* writer = new SnapshotFileWriter;
  return *writer;
}

std::expected<void, std::string> write_request_profile_file(const RequestProfile& profile) {
  auto dir = app_state_dir();
  if (!dir) return std::unexpected(dir.error());
  return write_file_atomic(*dir / ".request-profile", request_profile_to_json_text(profile));
}

std::expected<void, std::string> save_numbered(std::uint64_t sequence, const RequestProfile& profile) {
  return request_profile_writer().write(sequence, [&] { return write_request_profile_file(profile); });
}

}  // namespace

void persist_request_profile_async(RequestProfile profile) {
  auto& writer = request_profile_writer();
  std::uint64_t sequence = writer.next_sequence();
  writer.spawn([sequence, profile = std::move(profile)] {
    if (auto saved = save_numbered(sequence, profile); !saved) {
      std::fprintf(stderr, "[request_profile] Failed to persist request profile: %s\n", saved.error().c_str());
    }
  });
}

void wait_for_request_profile_writes() { request_profile_writer().wait_idle(); }

}  // namespace ostrel::infra
