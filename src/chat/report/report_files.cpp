/*
 * Names report pages and writes them below the session folder of the request that asks for one. A
 * write goes from request id to session id, from there to the session state and its canonical
 * folder, and ends in a file created relative to an opened parent folder. The name is checked
 * lexically before anything is made on disk, and the confined open then checks the real folders
 * and links. The type check stands apart: generate_filename takes the type as given, so a caller
 * runs check_report_type itself.
 */
#include "chat/report/report_files.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "chat/report/report_ranges.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/confined_open.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTraversal = "report: path traversal detected";

std::string report_write_error_text(int error) { return std::generic_category().message(error); }

// The name with "." and ".." resolved lexically; none when it leaves the folder.
std::optional<fs::path> name_inside_folder(std::string_view file_name) {
  const fs::path name(file_name);
  // Joining an absolute name with operator/ would drop the folder on its left, so a rooted name is
  // refused.
  if (name.empty() || name.has_root_path()) return std::nullopt;
  const fs::path normal = name.lexically_normal();
  // After normalisation a ".." that nothing cancels stands at the front, so one look is enough:
  // "a/../b.html" becomes "b.html" and passes, "a/../../b.html" becomes "../b.html" and is
  // refused.
  if (normal.empty() || *normal.begin() == "..") return std::nullopt;
  return normal;
}

}  // namespace

std::string generate_filename(std::string_view report_type) {
  return fmt::format("report_{}_{}.html", report_type, report_local_time(infra::now_unix_millis(), "%Y%m%d_%H%M%S"));
}

std::expected<void, std::string> check_report_type(std::string_view report_type) {
  // The bound is inclusive so that the part after the last slash is seen too, even an empty one.
  // Whole parts are compared: "a/.." is refused, "a..b" passes.
  for (std::size_t start = 0; start <= report_type.size();) {
    std::size_t end = report_type.find('/', start);
    if (end == std::string_view::npos) end = report_type.size();
    if (report_type.substr(start, end - start) == "..") return std::unexpected(std::string(kTraversal));
    start = end + 1;
  }
  return {};
}

std::string report_path_handle(std::string_view file_name) { return fmt::format("@session/reports/{}", file_name); }

std::expected<fs::path, std::string> write_report_file(ChatManager& manager, std::string_view request_id,
                                                       std::string_view file_name, std::string_view page) {
  std::string session_id;
  {
    // The lock covers only the lookup, and the id is copied out because the map may change once it
    // is released.
    std::lock_guard lock(manager.running_registry->mutex);
    const auto& sessions = manager.running_registry->value.session_by_request;
    const auto found = sessions.find(std::string(request_id));
    if (found == sessions.end()) return std::unexpected(std::string("Cannot resolve session_id for current request"));
    session_id = found->second;
  }
  const auto state = runtime::find_session_state(*manager.sessions, session_id);
  if (!state) return std::unexpected(fmt::format("Session state not found: {}", session_id));
  const auto name = name_inside_folder(file_name);
  if (!name) return std::unexpected(std::string(kTraversal));

  std::error_code ec;
  const fs::path session_dir = infra::canonical_path(state->session_dir, ec);
  if (ec) return std::unexpected(ec.message());
  // Beneath the session folder, the reports folder included: a link planted
  // there that leads out is refused like a name that does.
  const fs::path relative = fs::path("reports") / *name;
  // Only the reports folder itself is made here; the open below creates nothing, so a subfolder in
  // the name must already exist. A failure of either step ends up in `parent`.
  auto made = infra::make_folders_beneath({session_dir, "reports"});
  auto parent = made ? infra::open_parent_beneath(session_dir, relative, /*create_folders=*/false,
                                                  /*follow_last_link=*/false)
                     : std::unexpected(made.error());
  if (!parent) {
    if (parent.error() == EXDEV) return std::unexpected(std::string(kTraversal));
    return std::unexpected(report_write_error_text(parent.error()));
  }
  // A name like "a/.." normalises to "." and passes the lexical check, but it names a folder,
  // which a page cannot replace.
  if (parent->name == "." || parent->name == "..") return std::unexpected(report_write_error_text(EISDIR));
  // A record of the session, private like the rest of it until the user shares it.
  if (auto written = infra::write_file_atomic_at(parent->folder.get(), parent->name, page, infra::kPrivateFileMode);
      !written)
    return std::unexpected(report_write_error_text(written.error()));
  return session_dir / parent->resolved;
}

}  // namespace ostrel::chat
