/*
 * Prepares what a run without a person's approval may touch: the folders it may read, write or run
 * from, and a temporary folder of its own. The three public prepare functions differ in their
 * roots and flags and share one helper, which creates the folder, seeds its matplotlib settings
 * and fills the confinement. The result shares ownership of the folder, which is deleted with its
 * last owner, so a caller must keep that pointer until the child is done.
 */
#include "tools/exec/unattended_confinement.hpp"

#include <stdlib.h>

#include <fmt/core.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/process/private_namespaces.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// A path that cannot be resolved, such as one that does not exist, falls back to its normalized
// spelling instead of failing.
fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  auto canonical = infra::canonical_path(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

}  // namespace

bool unattended_runs_confinable() { return infra::landlock_abi_version() > 0; }

// The session folder is a root whatever the handles say. The set drops duplicates and sorts by
// path, so the session is not necessarily first in the result.
std::vector<fs::path> confinement_roots(const runtime::ToolSessionState& state, bool writable) {
  const fs::path session = canonical_or_normal(state.session_dir);
  const fs::path recorded_session = fs::absolute(state.session_dir).lexically_normal();
  std::set<fs::path> roots{session};
  for (const auto& [token, entry] : state.path_handles) {
    if (!(writable ? entry.writable : entry.readable) || entry.resolved_path.empty()) continue;
    const fs::path root = fs::absolute(entry.resolved_path).lexically_normal();
    // Handles inside the session add nothing to its root. Both spellings are compared because a
    // handle may be recorded through a link: if /data/link leads to /srv/s, then /data/link/out
    // matches only the recorded form.
    if (infra::path_starts_with(root, session) || infra::path_starts_with(root, recorded_session)) continue;
    roots.insert(root);
  }
  return {roots.begin(), roots.end()};
}

namespace {

// The per-user temporary folder, looked up once per user-data root (the
// lookup hashes and creates folders; a run should not pay for it each time).
std::expected<fs::path, std::string> temp_base(bool fresh) {
  static std::mutex mutex;
  static std::map<std::string, fs::path> known;
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  // Held during the lookup too, so runs starting together on an empty table do the work once.
  std::lock_guard lock(mutex);
  if (auto found = known.find(root->native()); found != known.end() && !fresh) return found->second;
  auto base = infra::user_temp_dir();
  if (!base) return std::unexpected(base.error());
  known[root->native()] = *base;
  return *base;
}

}  // namespace

std::expected<RunTempFolder, std::string> RunTempFolder::create() {
  auto failure = [](std::string_view why) {
    return std::unexpected(fmt::format("Failed to prepare the run's temporary folder: {}", why));
  };
  // The first pass may use a remembered base, the second looks it up again. Only ENOENT on the
  // first pass leads to the second; a full disk, for example, fails at once.
  for (bool fresh : {false, true}) {
    auto base = temp_base(fresh);
    if (!base) return failure(base.error());
    // mkdtemp overwrites the six X characters in place, so afterwards the string names the folder
    // it made.
    std::string pattern = (*base / "run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) return RunTempFolder(fs::path(pattern));
    // The folder may have been removed since it was looked up: once more, afresh.
    if (errno != ENOENT || fresh) return failure(std::generic_category().message(errno));
  }
  return failure("unreachable");
}

// The source is cleared explicitly because a moved-from path has no promised value, and its
// destructor would otherwise risk deleting the folder now owned here.
RunTempFolder::RunTempFolder(RunTempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

RunTempFolder::~RunTempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Requires temp to be set. The names all point into the run's folder, so programs that honour them
// write where the confinement allows it.
std::map<std::string, std::string> UnattendedRun::environment() const {
  const std::string folder = temp->path().string();
  return {{"TMPDIR", folder}, {"TMP", folder}, {"TEMP", folder},
          {"MPLCONFIGDIR", (temp->path() / "matplotlib").string()}};
}

namespace {

// The run's own matplotlib settings folder, started with the font lists the
// shared folder holds (so the fonts are not searched again) and nothing else:
// a settings file there is never carried into a run.
void seed_matplotlib_folder(const fs::path& folder) {
  std::error_code ec;
  // False also when the folder already exists. Seeding is best effort: giving up here leaves the
  // run without font lists but does not fail it.
  if (!fs::create_directory(folder, ec)) return;
  auto cache = infra::runtime_cache_dir();
  if (!cache) return;
  for (const auto& entry : fs::directory_iterator(*cache / "matplotlib", ec)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file follows links, so links need their own test. A name like "fontlist-x.json"
    // passes, "matplotlibrc" does not.
    if (!name.starts_with("fontlist-") || !name.ends_with(".json") || !entry.is_regular_file(ec) ||
        entry.is_symlink(ec))
      continue;
    // A separate error code per copy, so one failed file does not affect the others.
    std::error_code copy_ec;
    fs::copy_file(entry.path(), folder / name, copy_ec);
  }
}

std::expected<UnattendedRun, std::string> prepared(infra::ProcessConfinement confinement,
                                                   std::vector<fs::path> readable, std::vector<fs::path> writable,
                                                   const std::vector<fs::path>& runnable) {
  auto temp = RunTempFolder::create();
  if (!temp) return std::unexpected(temp.error());
  seed_matplotlib_folder(temp->path() / "matplotlib");
  confinement.readable = std::move(readable);
  confinement.writable = std::move(writable);
  // Added after the caller's list is moved in; the other way round the assignment would drop it.
  confinement.writable.push_back(temp->path());
  // The managed runtime (interpreters, environments, their caches) and the
  // bundled resources run but are never written: matplotlib's shared
  // settings folder among them, which every later run reads.
  if (auto root = infra::user_data_root_dir()) confinement.runnable.push_back(*root / "runtime");
  // The installer's folders may be links (a packaged layout): resolved here.
  if (auto resources = infra::resource_dir()) confinement.runnable.push_back(canonical_or_normal(*resources));
  confinement.runnable.push_back(canonical_or_normal(runtime::runtime_bootstrap_python_dir()));
  for (const auto& folder : runnable) confinement.runnable.push_back(folder);
  return UnattendedRun{.confinement = std::move(confinement),
                       .temp = std::make_shared<RunTempFolder>(std::move(*temp))};
}

}  // namespace

std::expected<UnattendedRun, std::string> prepare_unattended_run(const runtime::ToolSessionState& state,
                                                                 const std::vector<fs::path>& runnable) {
  return prepared({.network = true}, confinement_roots(state, false), confinement_roots(state, true), runnable);
}

std::expected<UnattendedRun, std::string> prepare_unattended_run_in(const fs::path& session_dir,
                                                                    const std::vector<fs::path>& runnable) {
  // Without session state there are no handles, so the session folder is the only root for both
  // reading and writing.
  const fs::path session = canonical_or_normal(session_dir);
  return prepared({.network = true}, {session}, {session}, runnable);
}

std::expected<UnattendedRun, std::string> prepare_converter_run(std::vector<fs::path> readable,
                                                                std::vector<fs::path> writable,
                                                                const std::vector<fs::path>& runnable) {
  auto run = prepared({.network = false, .user_database = true, .own_unix_sockets = true}, std::move(readable),
                      std::move(writable), runnable);
  // Set only on success, and only where the system offers private namespaces, so a converter still
  // gets a prepared run without them.
  if (run) run->confinement.private_namespaces = infra::private_namespaces_available();
  return run;
}

}  // namespace ostrel::tools
