#pragma once
// What runs without the user's word (an exec run the allow-list, the script
// inspection or the review approved, a trusted or reviewed python script, the
// office builder) runs inside the kernel's walls: it reads the session, the
// folders the user mounted, the managed runtime's folders and the system's
// read-only trees, writes only the session, its writable mounts and a private
// temporary folder of its own, and everything it starts ends with the call
// (see infra's Landlock confinement). Where the kernel has no Landlock, such
// a run goes to the user instead (the approval roads ask
// `unattended_runs_confinable`).
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infra/process/landlock_confinement.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// True when the kernel can confine a run that starts without the user.
bool unattended_runs_confinable();

// The session folder (canonical: the program made it) and the roots of the
// path handles with the access asked for, as recorded (never resolved through
// a link); handles inside the session folder are covered by it and left out.
std::vector<std::filesystem::path> confinement_roots(const runtime::ToolSessionState& state, bool writable);

// A private temporary folder (0700) for one run, removed with everything in it
// when the value goes.
class RunTempFolder {
 public:
  static std::expected<RunTempFolder, std::string> create();
  RunTempFolder(RunTempFolder&& other) noexcept;
  RunTempFolder& operator=(RunTempFolder&&) = delete;
  ~RunTempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit RunTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

struct UnattendedRun {
  infra::ProcessConfinement confinement;
  // Shared with whatever outlives the call (a background run's output handlers).
  std::shared_ptr<RunTempFolder> temp;
  // TMPDIR, TMP and TEMP pointing at the private folder, and matplotlib's
  // settings folder inside it (never one another run shares).
  std::map<std::string, std::string> environment() const;
};

// The confinement of a script or program run without the user's word; the
// network stays open (scripts fetch data). `runnable` adds the folders of the
// run's own interpreter or tool.
std::expected<UnattendedRun, std::string> prepare_unattended_run(
    const runtime::ToolSessionState& state, const std::vector<std::filesystem::path>& runnable = {});

// The same for a run that knows only the session folder (the office builder).
std::expected<UnattendedRun, std::string> prepare_unattended_run_in(
    const std::filesystem::path& session_dir, const std::vector<std::filesystem::path>& runnable = {});

// The confinement of a converter run over a file the model made (the office
// render through an office suite): it reads the files and folders named, the
// system trees and the user database (the suite names its user), writes only
// the folders named and its private temporary folder, has no network, and may
// use unix sockets of its own where every other one is out of its reach
// (infra's `unix_sockets_kept_private`). Where the kernel lets it have
// namespaces of its own it gets them (a private root holding only what it
// reads and writes, no network device at all); elsewhere `private_namespaces`
// stays false.
std::expected<UnattendedRun, std::string> prepare_converter_run(std::vector<std::filesystem::path> readable,
                                                                std::vector<std::filesystem::path> writable,
                                                                const std::vector<std::filesystem::path>& runnable);

}  // namespace ostrel::tools
