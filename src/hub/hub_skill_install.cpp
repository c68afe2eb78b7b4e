/*
 * Installs one catalogue skill under a process-wide lock: the item is checked, its package
 * streamed to a temporary file, extracted and activated, a user skill of the same name set aside,
 * and the store rewritten. The order matters, because each step after activation can still be
 * undone, and the old folder is dropped only after the store has accepted the new entry. State
 * travels in the activation record, which knows the backup folder, and in the trashed user skill,
 * which knows where to restore from. Failures come back as text, mostly with a HUB_ prefix.
 */
#include "hub/hub_skill_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <vector>

#include "hub/hub_paths.hpp"
#include "hub/hub_skill_extract.hpp"
#include "hub/hub_skill_manager.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_paths.hpp"

namespace ostrel::hub {
namespace fs = std::filesystem;
namespace {

// The mutex is allocated and never freed, so no destructor runs at exit while a thread may still
// be installing.
std::mutex& hub_install_flow_lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Loops because write may take only part of the piece: of 10 bytes with 4 written, the remaining 6
// go in the next round. An interrupted call is retried, and a zero return is an error since the
// loop would otherwise spin.
std::expected<void, std::string> write_piece(int fd, std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t wrote = ::write(fd, piece.data(), piece.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected("HUB_EXPORT_TEMP_WRITE_FAILED: " + errno_text(errno));
    if (wrote == 0) return std::unexpected(std::string("HUB_EXPORT_TEMP_WRITE_FAILED: failed to write whole buffer"));
    piece.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// Compares spelling only, so "/hub/./x" equals "/hub/x" without touching the disk; links are not
// followed.
bool same_folder(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

std::expected<void, std::string> fetch_hub_skill_zip_to_file(const HubHttpClient& client, const std::string& skill_id,
                                                             const fs::path& destination) {
  auto url = hub_export_url(skill_id);
  if (!url) return std::unexpected(std::move(url.error()));
  std::optional<long> status;
  infra::UniqueFd file;
  // Set by the callbacks, which can only answer true or false to the stream; the reason is picked
  // up from here once the stream has ended.
  std::optional<std::string> failure;  // what ended the body early
  std::uint64_t total = 0;
  // Opens at most once and may be called again: the head callback, each piece and the end of the
  // fetch all go through it.
  const auto open_file = [&]() -> bool {
    if (file) return true;
    file = infra::UniqueFd{::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (!file) failure = "HUB_EXPORT_TEMP_CREATE_FAILED: " + errno_text(errno);
    return static_cast<bool>(file);
  };
  const auto ok_status = [&] { return status && *status >= 200 && *status <= 299; };
  auto response = infra::http_stream(
      client.get(*url),
      [&](std::string_view piece) {
        if (!ok_status()) return false;  // an error's body is not read
        if (piece.empty()) return true;
        if (!open_file()) return false;
        // Tested before the addition, so the sum cannot wrap around and slip under the limit
        // below.
        if (piece.size() > UINT64_MAX - total) {
          failure = "HUB_EXPORT_TOO_LARGE";
          return false;
        }
        total += piece.size();
        // Counted before writing, so the file never grows past the limit. A body of exactly
        // 67108864 bytes passes; with 67108860 received, a piece of 8 is refused and not written.
        if (total > hub_export_max_bytes) {
          failure = "HUB_EXPORT_TOO_LARGE: max " + std::to_string(hub_export_max_bytes) + " bytes";
          return false;
        }
        if (auto wrote = write_piece(file.get(), piece); !wrote) {
          failure = std::move(wrote.error());
          return false;
        }
        return true;
      },
      {}, [&](const infra::HttpResponse& head) {
        status = head.status;
        // A failed open stays in `failure`, so the fetch ends in an error even when no body
        // follows.
        if (ok_status()) open_file();
      });
  // The HTTP status is looked at first, because refusing an error's body also makes the stream
  // itself end early; the recorded failure comes next for the same reason, and the transport's own
  // message last.
  if (status && !ok_status()) {
    return std::unexpected("HUB_EXPORT_HTTP_ERROR: " + infra::http_status_text(*status) + " skill_id=" + skill_id +
                           " url=" + *url);
  }
  if (failure) return std::unexpected(std::move(*failure));
  if (!response) {
    // A known status means the headers had arrived and the body broke off; without one the request
    // never got an answer.
    return std::unexpected((status ? "HUB_EXPORT_STREAM_FAILED: " : "HUB_EXPORT_FETCH_FAILED: ") +
                           response.error().message);
  }
  // A successful response with an empty body still leaves an empty file at the destination.
  if (!open_file()) return std::unexpected(std::move(*failure));
  // Closed by hand because the destructor could not report a late write error; release gives up
  // ownership first, so the descriptor is not closed twice.
  if (::close(file.release()) != 0) return std::unexpected("HUB_EXPORT_TEMP_FLUSH_FAILED: " + errno_text(errno));
  return {};
}

std::expected<std::optional<TrashedUserSkill>, std::string> delete_shadowed_user_skill_if_present(
    const std::string& name) {
  const skills::SkillManager registry(skills::SkillPaths::from_user_data_paths());
  auto skills = registry.discover_all_skills();
  auto found = skills.find(name);
  // A name that is free or held by a skill from another source gives an empty optional, which
  // tells the restore step that there is nothing to put back.
  if (found == skills.end() || found->second.source != skills::SkillSource::user) {
    return std::optional<TrashedUserSkill>{};
  }
  auto deleted = registry.delete_user_skill(name);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return std::optional<TrashedUserSkill>(TrashedUserSkill{.name = deleted->name, .trashed_path = deleted->trashed_path});
}

void restore_deleted_user_skill_if_possible(const std::optional<TrashedUserSkill>& trashed) {
  if (!trashed) return;
  auto skills = infra::skills_dir();
  if (!skills) return;
  const fs::path target = *skills / trashed->name;
  std::error_code ec;
  // The link itself is examined, so a dangling link also counts as a taken name. A status error is
  // not "not found" either, and then nothing is moved.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return;
  if (fs::symlink_status(trashed->trashed_path, ec).type() == fs::file_type::not_found) return;
  fs::rename(trashed->trashed_path, target, ec);
}

std::expected<HubSkillInfo, std::string> install_skill(const HubSkillManager& manager, const HubHttpClient& client,
                                                      const HubSkillRemoteItem& item) {
  std::lock_guard flow(hub_install_flow_lock());
  // Must come before any path is built: the id becomes part of the package file name and the name
  // becomes the install folder.
  if (auto valid = validate_remote_skill(item); !valid) return std::unexpected(std::move(valid.error()));
  // Read before the download, so an unreadable store ends the install without network traffic or
  // changes on disk.
  auto store = manager.read_store();
  if (!store) return std::unexpected(std::move(store.error()));
  std::optional<HubSkillLocalEntry> previous;
  for (const auto& [key, entry] : store->entries) {
    if (entry.id == item.id || entry.name == item.name) {
      previous = entry;
      break;
    }
  }
  auto state_dir = infra::hub_skills_state_dir();
  if (!state_dir) return std::unexpected(std::move(state_dir.error()));
  // The random part gives each attempt its own file, even for the same skill.
  const fs::path package = *state_dir / (item.id + ".download-" + infra::uuid_v4() + ".zip");
  std::error_code ec;
  if (auto fetched = fetch_hub_skill_zip_to_file(client, item.id, package); !fetched) {
    fs::remove(package, ec);  // a partial download never stays behind
    return std::unexpected(std::move(fetched.error()));
  }

  const fs::path install_dir = manager.hub_root / item.name;
  // Starts as an error only because the type needs a value; the try block or one of the handlers
  // replaces it.
  std::expected<HubSkillActivation, std::string> activated = std::unexpected(std::string());
  // Exceptions become ordinary errors here so that the package file is removed on every outcome of
  // the extraction.
  try {
    activated = extract_zip_safe(package, install_dir, item.id);
  } catch (const std::exception& error) {
    activated = std::unexpected("HUB_INSTALL_TASK_PANIC: " + std::string(error.what()));
  } catch (...) {
    activated = std::unexpected(std::string("HUB_INSTALL_TASK_PANIC: unknown error"));
  }
  fs::remove(package, ec);
  if (!activated) return std::unexpected(std::move(activated.error()));

  // After activation every failure puts the previous folder back.
  const auto undo = [&](const std::optional<TrashedUserSkill>& trashed) {
    restore_deleted_user_skill_if_possible(trashed);
    (void)rollback_hub_skill_activation(*activated);
  };
  // Done only after the extraction has succeeded, so a bad package never touches the user's skill.
  auto trashed = delete_shadowed_user_skill_if_present(item.name);
  if (!trashed) {
    // Nothing was trashed, so only the folder is rolled back.
    undo(std::nullopt);
    return std::unexpected(std::move(trashed.error()));
  }

  const std::string installed_now = HubSkillManager::now();
  // An update keeps the user's choice and history: a disabled skill stays disabled and keeps its
  // first `installed_at`, while `updated_at` moves to now.
  const HubSkillLocalEntry entry{.id = item.id,
                                 .name = item.name,
                                 .intro = remote_skill_description(item),
                                 .source = item.source,
                                 .remote_status = item.status,
                                 .enabled = previous ? previous->enabled : true,
                                 .install_dir = infra::utf8_sanitize(install_dir.native()),
                                 .installed_at = previous ? previous->installed_at : installed_now,
                                 .updated_at = installed_now};
  struct Recorded {
    HubSkillInfo row;
    std::vector<fs::path> displaced_folders;
  };
  auto recorded = manager.mutate_store([&](HubSkillsStateStore& current) -> std::expected<Recorded, std::string> {
    Recorded out;
    for (const auto& [key, displaced] : current.entries) {
      if (displaced.id == item.id || displaced.name == item.name) {
        // Resolved before the erase below, since the result depends on the other entries in the
        // store.
        out.displaced_folders.push_back(manager.resolve_install_dir(displaced, current));
      }
    }
    // Both id and name must stay unique. With entries (a1, x) and (b2, y), installing id a1 under
    // name y removes both and leaves one entry keyed y.
    std::erase_if(current.entries,
                  [&](const auto& kept) { return kept.second.id == item.id || kept.second.name == item.name; });
    current.entries[item.name] = entry;
    // Reads the description from the install folder, which already holds the new version at this
    // point.
    out.row = entry_to_info(entry, &item);
    return out;
  });
  if (!recorded) {
    undo(*trashed);
    return std::unexpected(std::move(recorded.error()));
  }
  commit_hub_skill_activation(*activated);
  for (const auto& folder : recorded->displaced_folders) {
    // On a plain update the displaced entry points at the folder just installed; removing it would
    // delete the new version.
    if (!same_folder(folder, install_dir)) manager.remove_install_folder(folder);
  }
  return std::move(recorded->row);
}

}  // namespace ostrel::hub
