#pragma once
// Temporary files written beside their target and renamed over it, whoever
// writes them (the atomic JSON writes, the MCP state, the systemd units, the
// downloads, the files tool): one naming scheme, ".<target name>.tmp-" and
// twelve lower-case hex digits, and one registry of the folders they are made
// in, so that the start after a crash or a kill removes every one left behind
// without knowing who wrote it.
//
// The registry is a JSON Lines file of the application-data folder
// ("beside-target-temps.jsonl"); a folder is added the first time this process
// makes a temporary in it, before the temporary exists, so a kill at any point
// leaves the folder named (again after the process has written in many other
// folders: it remembers the latest few it named). The start-up sweep empties
// every named folder of the scheme's files (never another file, never a file
// below it) and keeps only the folders this process has named since.
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::infra {

// A fresh name of the scheme for a temporary of `target_name`.
std::string beside_target_temp_name(std::string_view target_name);

// Whether `file_name` is a temporary of the scheme for `target_name`, or for
// any target when `target_name` is empty.
bool is_beside_target_temp_name(std::string_view file_name, std::string_view target_name = {});

// A temporary beside `target` for as long as the value lives: its path (named
// by the scheme, in the target's folder, which the registry then holds), kept
// from the sweep while it lives. The caller creates, writes, renames or
// removes the file itself.
class BesideTargetTemp {
 public:
  explicit BesideTargetTemp(const std::filesystem::path& target);
  // For a folder open as `folder_fd` (an O_PATH descriptor will do).
  BesideTargetTemp(int folder_fd, std::string_view target_name);
  ~BesideTargetTemp();
  BesideTargetTemp(const BesideTargetTemp&) = delete;
  BesideTargetTemp& operator=(const BesideTargetTemp&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file name alone, for the calls relative to a folder descriptor.
  const std::string& name() const { return name_; }

 private:
  std::filesystem::path path_;
  std::string name_;
  std::string live_key_;  // the path under the folder's resolved name
};

// At start-up, before the writers start: removes the scheme's files from every
// folder the registry names (but those a live BesideTargetTemp of this process
// names), then keeps only the folders this process has named lately and those
// of its temporaries still being written.
void remove_beside_target_temps();

}  // namespace ostrel::infra
